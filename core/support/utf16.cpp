/*
 * Converts between UTF-8 and UTF-16 by way of Unicode scalar values. from_utf8 decodes with
 * unicode::decode_at and splits values above U+FFFF into surrogate pairs. to_utf8 joins pairs back
 * and re-encodes with unicode::append_utf8, turning any surrogate that is not part of a pair into
 * U+FFFD.
 */
#include "core/support/utf16.h"

#include "core/support/unicode.h"

namespace nurvo::utf16 {
namespace {

constexpr char32_t replacement = U'\uFFFD';

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::u16string from_utf8(std::string_view text) {
    std::u16string out;
    // One unit per input byte always suffices: a 1-, 2- or 3-byte sequence or a stray byte yields
    // one unit, and a 4-byte sequence yields two.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unicode::Decoded decoded = unicode::decode_at(text, at);
        at += decoded.length;
        char32_t scalar = decoded.scalar;
        if (scalar < 0x10000) {
            out.push_back(static_cast<char16_t>(scalar));
        } else {
            // E.g. U+1F3AE: minus 0x10000 is 0xF3AE; 0xF3AE >> 10 = 0x3C gives 0xD83C, and 0xF3AE
            // & 0x3FF = 0x3AE gives 0xDFAE.
            scalar -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
        }
    }
    return out;
}

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // A high surrogate pairs only with the very next unit, so in D83C D83C DFAE the first high
        // surrogate is unpaired and the second forms the pair.
        if (is_high_surrogate(unit) && at + 1 < text.size() && is_low_surrogate(text[at + 1])) {
            const char32_t scalar =
                0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[at + 1]} - 0xDC00);
            unicode::append_utf8(out, scalar);
            // Skips the low surrogate already folded into the scalar.
            ++at;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            unicode::append_utf8(out, replacement);
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace nurvo::utf16
