#pragma once
// Unicode white space (the White_Space property): U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. Settings texts, shortcut
// texts and executable names are trimmed of exactly this set.

#include <string_view>

namespace nurvo::unicode {

bool is_white_space(char32_t code_point) noexcept;

// `text` without white space at either end. Bytes that are not well-formed UTF-8 are never
// white space, so they stay.
std::string_view trim(std::string_view text) noexcept;

// `text` without white space at its start only.
std::string_view trim_start(std::string_view text) noexcept;

// `text` without white space at its end only (lines read off the pipe keep their start).
std::string_view trim_end(std::string_view text) noexcept;

// Nothing is left after trimming.
inline bool is_blank(std::string_view text) noexcept {
    return trim(text).empty();
}

}  // namespace nurvo::unicode
