/*
 * Decodes UTF-8 one scalar value at a time on top of utf8::sequence_at and builds the text helpers
 * on that walk: control detection, white-space collapsing and prefix cutting by scalar count or by
 * byte count. decode_at is the single step every loop here uses. It advances at least one byte, so
 * the loops end, and ill-formed bytes come out as U+FFFD. append_utf8 is the inverse used to
 * rebuild collapsed text.
 */
#include "core/support/unicode.h"

#include <cstdint>

#include "core/support/utf8.h"

namespace nurvo::unicode {

Decoded decode_at(std::string_view text, std::size_t at) noexcept {
    const utf8::Sequence sequence = utf8::sequence_at(text, at);
    // An invalid start is consumed one byte at a time, not by the Sequence length, so each byte of
    // a truncated sequence decodes as its own U+FFFD.
    if (!sequence.valid) {
        return {replacement_character, 1};
    }
    // The lead byte's payload bits: all 7 of an ASCII byte, then 5, 4 or 3.
    constexpr std::uint8_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // lead_bits is indexed by sequence length; index 0 is never used because a valid length is 1
    // to 4. E.g. C3 A9: C3 & 1F = 3, then (3 << 6) | (A9 & 3F) = 0xC0 | 0x29 = 0xE9.
    auto value =
        static_cast<char32_t>(static_cast<std::uint8_t>(text[at]) & lead_bits[sequence.length]);
    for (std::size_t k = 1; k < sequence.length; ++k) {
        value = (value << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3Fu);
    }
    return {value, sequence.length};
}

// The thresholds 0x80, 0x800 and 0x10000 pick 1, 2, 3 or 4 bytes; the high bits of the lead byte
// carry the length and each continuation byte carries 6 payload bits.
void append_utf8(std::string& out, char32_t scalar) {
    const auto c = static_cast<std::uint32_t>(scalar);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_control(char32_t c) noexcept {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool has_control_character(std::string_view text) noexcept {
    // at grows by decoded.length, which is at least 1, so the loop terminates even on ill-formed
    // input.
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (is_control(decoded.scalar)) {
            return true;
        }
        at += decoded.length;
    }
    return false;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A white-space run only marks a space as pending; it is written when a non-space follows, so
    // trailing runs vanish, and !out.empty() drops leading runs. E.g. "  a \t b " becomes "a b".
    bool pending_space = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_at(text, at);
        at += d.length;
        if (is_white_space(d.scalar)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        // Re-encoding the decoded scalar instead of copying the input bytes is what turns each
        // ill-formed byte into U+FFFD.
        append_utf8(out, d.scalar);
    }
    return out;
}

std::string_view prefix_of_scalars(std::string_view text, std::size_t max_scalars) noexcept {
    std::size_t at = 0;
    // Counts decode steps, so each stray byte counts as one scalar; max_scalars 0 gives the empty
    // prefix.
    for (std::size_t count = 0; count < max_scalars && at < text.size(); ++count) {
        at += decode_at(text, at).length;
    }
    return text.substr(0, at);
}

std::string_view prefix_of_bytes(std::string_view text, std::size_t max_bytes) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + decode_at(text, at).length;
        // A scalar is taken only if its last byte fits. With "a" followed by the two-byte "é" and
        // max_bytes 2, next would be 3, so the prefix is just "a".
        if (next > max_bytes) {
            break;
        }
        at = next;
    }
    return text.substr(0, at);
}

}  // namespace nurvo::unicode
