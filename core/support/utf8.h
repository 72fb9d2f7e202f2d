#pragma once
#include <string_view>

namespace nurvo::utf8 {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid(std::string_view text) noexcept;

}  // namespace nurvo::utf8
