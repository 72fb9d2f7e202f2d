#pragma once
// The privacy filter written plainly, pass by pass, with the path scan going leftwards from
// each media name as first described: slow on long lines, but easy to check by eye. The fuzz
// target and the tests hold the real filter to it.

#include <string>
#include <string_view>

#include "core/crash/redactor.h"

namespace nurvo::crash::plain {

std::string redact_media_paths(std::string_view text);
std::string redact_emails(std::string_view text);
std::string replace_ignoring_case(std::string_view text, std::string_view needle,
                                  std::string_view token, bool whole_word);
std::string redact(const Redactor& redactor, std::string_view text);

}  // namespace nurvo::crash::plain
