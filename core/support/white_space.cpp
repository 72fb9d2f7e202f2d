/*
 * Trims Unicode white space by matching byte forms at the ends of the text instead of decoding.
 * ASCII white space is tested as a single byte, and the wider characters are matched against their
 * stored UTF-8 forms. is_white_space states the same set by code point and the tests check that
 * both agree, so a change to the set must touch both. Only exact forms match, so stray bytes are
 * never trimmed.
 */
#include "core/support/white_space.h"

#include <array>
#include <cstdint>

namespace nurvo::unicode {
namespace {

// The UTF-8 forms of the white-space characters above U+007F.
constexpr std::array<std::string_view, 19> wide_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_white_space(char c) noexcept {
    // A byte of a multi-byte form is at least 0x80 and never falls in these ranges, whether char
    // is signed or not, so no part of a wider character is taken for ASCII space.
    return (c >= '\t' && c <= '\r') || c == ' ';
}

// Length in bytes of the white-space character that `text` starts with (or ends with), 0 if none.
std::size_t leading_white_space(std::string_view text) noexcept {
    if (!text.empty() && is_ascii_white_space(text.front())) {
        return 1;
    }
    // The first match wins; no stored form is a prefix of another (the two-byte ones start C2, the
    // three-byte ones E1 to E3), so their order does not change the result.
    for (std::string_view form : wide_white_space) {
        if (text.starts_with(form)) {
            return form.size();
        }
    }
    return 0;
}

// A lone trailing byte never counts here; only a whole stored form at the very end does.
std::size_t trailing_white_space(std::string_view text) noexcept {
    if (!text.empty() && is_ascii_white_space(text.back())) {
        return 1;
    }
    for (std::string_view form : wide_white_space) {
        if (text.ends_with(form)) {
            return form.size();
        }
    }
    return 0;
}

}  // namespace

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) noexcept {
    // Each pass removes one character, so a mixed run is stripped until the start holds none; the
    // loop also ends at once on empty text.
    while (std::size_t length = leading_white_space(text)) {
        text.remove_prefix(length);
    }
    // Trimming the end after the start still holds when everything was white space, since the text
    // is then empty and trailing_white_space returns 0.
    while (std::size_t length = trailing_white_space(text)) {
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trim_start(std::string_view text) noexcept {
    while (std::size_t length = leading_white_space(text)) {
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim_end(std::string_view text) noexcept {
    while (std::size_t length = trailing_white_space(text)) {
        text.remove_suffix(length);
    }
    return text;
}

}  // namespace nurvo::unicode
