/*
 * Validates UTF-8 by classifying the lead byte and then checking its continuation bytes. is_valid
 * and replace_invalid both walk the text with sequence_at. The first continuation byte gets a
 * narrowed range for the leads where overlong forms, surrogates or values above U+10FFFF would
 * otherwise pass, and later bytes take the full 80-BF range.
 */
#include "core/support/utf8.h"

#include <cstdint>

namespace nurvo::utf8 {

Sequence sequence_at(std::string_view text, std::size_t i) noexcept {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
        return {true, 1};
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // allowed range of the second byte
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        // C0, C1 and F5-FF never start a well-formed sequence, and a stray continuation byte lands
        // here too; each counts as a one-byte ill-formed part.
        return {false, 1};
    }
    const std::size_t n = text.size();
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= n) {
            // Truncated at the end of the text: the k bytes seen form a valid start, so one
            // replacement covers them all, as F0 9F 8E gives one U+FFFD.
            return {false, k};
        }
        const auto next = static_cast<std::uint8_t>(text[i + k]);
        const bool in_range =
            k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!in_range) {
            // The offending byte is not counted, so the next step starts on it: E2 28 A1 gives a
            // replacement for E2, then "(", then a replacement for A1.
            return {false, k};
        }
    }
    return {true, length};
}

bool is_valid(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence step = sequence_at(text, i);
        if (!step.valid) {
            return false;
        }
        i += step.length;
    }
    return true;
}

std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Sequence step = sequence_at(text, i);
        if (step.valid) {
            out.append(text.substr(i, step.length));
        } else {
            // The UTF-8 form of U+FFFD, written once per ill-formed step whatever its length.
            out.append("\xEF\xBF\xBD");
        }
        i += step.length;
    }
    return out;
}

}  // namespace nurvo::utf8
