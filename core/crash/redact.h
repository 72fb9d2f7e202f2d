#pragma once
// Redaction of personal data from crash-report texts: media paths, e-mail addresses, the
// profile folder and the user and computer names become fixed tokens. Pure text work.

#include <span>
#include <string>
#include <string_view>

#include "core/crash/redactor.h"

namespace nurvo::crash {

inline constexpr std::string_view email_token = "<email>";

// The media extensions in the order they are tried.
std::span<const std::string_view> media_extensions() noexcept;

// The four stages in order: media paths, e-mail addresses, profile folder, names.
std::string redact(const Redactor& redactor, std::string_view text);

// Stage 1: every path that ends in a media file name and has a recognised folder part (drive
// letter, doubled backslashes, "~" and a separator, or a "/" at the start or after a blank,
// "(" or "=") becomes "<path>." and the extension in lower case. Linear in the text's length.
std::string redact_media_paths(std::string_view text);

// Stage 2: every e-mail address becomes "<email>".
std::string redact_emails(std::string_view text);

// Every match of `needle` (A-Z compared as a-z, other bytes exactly) becomes `token`; with
// `whole_word`, only matches not touching a word byte on either side. Matches never overlap and
// a token is never searched again. An empty needle changes nothing.
std::string replace_ignoring_case(std::string_view text, std::string_view needle,
                                  std::string_view token, bool whole_word);

}  // namespace nurvo::crash
