/*
 * Trims Unicode white space from the end of UTF-8 text by decoding one character at a time,
 * stepping backwards from the end. It stops at the first character that is not white space and
 * returns a prefix view of the same buffer, so nothing is copied.
 */
#include "ipc/text.h"

#include <cstdint>

namespace nurvo::ipc {
namespace {

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_end_white_space(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the lead byte of the last character.
        std::size_t start = end - 1;
        // Continuation bytes have the form 10xxxxxx, so the mask test skips them until the lead
        // byte of the last character is reached.
        while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto lead = static_cast<std::uint8_t>(text[start]);
        char32_t c = 0;
        const std::size_t length = end - start;
        if (length == 1) {
            c = lead;
        } else if (length == 2) {
            c = lead & 0x1Fu;
        } else if (length == 3) {
            c = lead & 0x0Fu;
        } else {
            c = lead & 0x07u;
        }
        // Each continuation byte adds six bits below the lead's payload. For U+00A0, encoded C2
        // A0: the lead gives 0xC2 & 0x1F = 0x02, then (0x02 << 6) | (0xA0 & 0x3F) = 0xA0, which is
        // white space, so it is trimmed.
        for (std::size_t i = start + 1; i < end; ++i) {
            c = (c << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3Fu);
        }
        if (!is_white_space(c)) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace nurvo::ipc
