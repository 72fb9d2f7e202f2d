/*
 * Strict standard base64 decoder. A table built at compile time maps each of the 256 byte values
 * to its 6-bit value or a not-in-alphabet mark; decode checks length and padding, feeds each data
 * character's 6 bits into an accumulator, emits a byte whenever 8 bits are ready and rejects
 * leftover bits that are not zero.
 */
#include "core/support/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace nurvo::base64 {

namespace {

constexpr std::uint8_t not_in_alphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_in_alphabet);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> values = make_values();

std::string character_text(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII is shown quoted, anything else as two hex digits, so error text stays
    // readable.
    return byte >= 0x20 && byte < 0x7F ? fmt::format("'{}'", c) : fmt::format("0x{:02X}", byte);
}

}  // namespace

Result<std::vector<unsigned char>> decode(std::string_view text) {
    // The length must be a multiple of four; empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) {
        return fail(fmt::format("invalid length {}", text.size()), ErrorKind::invalid_data);
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Non-empty text has at least four characters here, so looking two back is in range; an =
        // before the padding fails below as a character outside the alphabet.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t data_chars = text.size() - padding;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const std::uint8_t value = values[static_cast<unsigned char>(text[i])];
        if (value == not_in_alphabet) {
            return fail(fmt::format("invalid character {} at {}", character_text(text[i]), i),
                        ErrorKind::invalid_data);
        }
        // Older bits shift out of the 32-bit word; only the low bit_count bits are still pending.
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> bit_count) & 0xFF));
        }
    }
    // Canonical form: the bits left over under the padding are zero.
    if ((bits & ((1U << bit_count) - 1)) != 0) {
        return fail("invalid padding", ErrorKind::invalid_data);
    }
    return bytes;
}

}  // namespace nurvo::base64
