#pragma once
// Clip ids (a clip's file name in the clips folder), their paths, and user-typed names.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::library {

// 5 to 255 bytes of UTF-8, no "/", "\", ":" or NUL, no leading ".", ending in ".mp4" in any
// ASCII letter case.
bool is_clip_id(std::string_view text) noexcept;

// The path of the existing regular file `id` in `clips_folder` (links followed): "not a clip:
// {}" for an id refused by is_clip_id, "clip not found: {}" when there is no such file.
Result<std::filesystem::path> clip_path(const std::filesystem::path& clips_folder,
                                        std::string_view id);

// White space collapsed, then control characters dropped, cut to 60 characters; "the name can't
// be empty" when nothing but spaces is left.
Result<std::string> clean_name(std::string_view text);

inline constexpr std::size_t max_clean_name_chars = 60;

}  // namespace nurvo::library
