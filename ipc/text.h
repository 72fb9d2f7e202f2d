#pragma once
// Small text helpers of the pipe's framing.

#include <string_view>

namespace nurvo::ipc {

// `text` (well-formed UTF-8) without the Unicode White_Space characters at its end: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
std::string_view trim_end_white_space(std::string_view text) noexcept;

}  // namespace nurvo::ipc
