#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nurvo::utf8 {

struct Sequence {
    bool valid = false;
    // A valid sequence's length, or the length of the longest start of a valid sequence (at
    // least 1), which is what one replacement character stands for.
    std::size_t length = 0;
};

// The sequence starting at byte `at` of `text` (which must be < text.size()).
Sequence sequence_at(std::string_view text, std::size_t at) noexcept;

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid(std::string_view text) noexcept;

// `text` with every ill-formed part replaced by U+FFFD: one replacement for each longest run
// that starts a valid sequence but does not complete it, and one for each other stray byte.
std::string replace_invalid(std::string_view text);

}  // namespace nurvo::utf8
