#include "core/support/unicode.h"

#include <cstdint>

namespace nurvo::unicode {

Decoded decode_at(std::string_view text, std::size_t at) noexcept {
    const std::size_t n = text.size();
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    std::uint8_t low = 0x80;  // allowed range of the second byte
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    if (n - at < length) {
        return {kReplacement, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        const std::uint8_t min = k == 1 ? low : 0x80;
        const std::uint8_t max = k == 1 ? high : 0xBF;
        if (next < min || next > max) {
            return {kReplacement, 1};
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, length};
}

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

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
        append_utf8(out, d.scalar);
    }
    return out;
}

std::string_view prefix_of_scalars(std::string_view text, std::size_t max_scalars) noexcept {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max_scalars && at < text.size(); ++count) {
        at += decode_at(text, at).length;
    }
    return text.substr(0, at);
}

std::string_view prefix_of_bytes(std::string_view text, std::size_t max_bytes) noexcept {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + decode_at(text, at).length;
        if (next > max_bytes) {
            break;
        }
        at = next;
    }
    return text.substr(0, at);
}

}  // namespace nurvo::unicode
