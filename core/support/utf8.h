#pragma once
#include <string>
#include <string_view>

namespace nurvo::utf8 {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid(std::string_view text) noexcept;

// `text` with every ill-formed part replaced by U+FFFD: one replacement for each longest run
// that starts a valid sequence but does not complete it, and one for each other stray byte.
std::string replace_invalid(std::string_view text);

}  // namespace nurvo::utf8
