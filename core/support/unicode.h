#pragma once
// Walking UTF-8 text by Unicode scalar value: the control characters, one-sided trims and
// collapsed white space that names and texts are cleaned with. The white-space set itself is
// in white_space.h.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/support/white_space.h"

namespace nurvo::unicode {

struct Decoded {
    char32_t scalar = 0;
    std::size_t length = 0;  // bytes taken from the text, at least 1 when the text is not empty
};

inline constexpr char32_t replacement_character = U'\uFFFD';

// The scalar value starting at byte `at` of `text` (which must be < text.size()). An ill-formed
// sequence decodes as U+FFFD and takes one byte, so walking never stalls.
Decoded decode_at(std::string_view text, std::size_t at) noexcept;

void append_utf8(std::string& out, char32_t scalar);

// C0 and C1 controls with DEL: U+0000-001F and U+007F-009F.
bool is_control(char32_t scalar) noexcept;
// Whether `text` holds a control character (ill-formed UTF-8 decodes as U+FFFD, not one).
bool has_control_character(std::string_view text) noexcept;

// The pieces of `text` between runs of white space, joined by single spaces: both ends trimmed
// and inner runs collapsed. Ill-formed UTF-8 comes out as U+FFFD.
std::string collapse_white_space(std::string_view text);

// The longest prefix of `text` holding at most `max_scalars` scalar values.
std::string_view prefix_of_scalars(std::string_view text, std::size_t max_scalars) noexcept;
// The longest prefix of `text` of at most `max_bytes` bytes that does not split a scalar value.
std::string_view prefix_of_bytes(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace nurvo::unicode
