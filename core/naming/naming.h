#pragma once
// File names of new clips and session recordings, safe file-name components made from arbitrary
// text, and free paths in a folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/local_time.h"

namespace nurvo::naming {

// The longest sanitized name, in characters and in UTF-8 bytes. The byte bound keeps every clip,
// session and part file name made from it within the 255 bytes of a clip id.
inline constexpr std::size_t max_name_chars = 60;
inline constexpr std::size_t max_name_bytes = 180;

// "Nurvo YYYY-MM-DD HH-MM-SS Game.mp4", or "Nurvo YYYY-MM-DD HH-MM-SS.mp4" without a game or when
// the game sanitizes to nothing.
std::string clip_file_name(const LocalTime& time, std::optional<std::string_view> game);

// A file-name-safe form of `text`: controls and < > : " / \ | ? * blanked, white space
// collapsed, dots and spaces trimmed, cut to 60 characters and 180 bytes, reserved device names
// given a "_". May be empty.
std::string sanitize_name(std::string_view text);

// `folder`/`file_name` when nothing is there, else the first free "stem (n).ext" for n = 2, 3...
// Reserves nothing: create the file right away, without replacing.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view file_name);

}  // namespace nurvo::naming
