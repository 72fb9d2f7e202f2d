/*
 * Checks the white-space trims against the code-point predicate. An exhaustive sweep encodes each
 * scalar value outside the surrogate range with a local UTF-8 encoder and wraps it around a
 * marker, so that both ends and the middle are exercised. It then compares trim with what
 * is_white_space predicts. Fixed cases then cover ASCII separators, inner white space, stray
 * bytes, trim_end and is_blank.
 */
#include "core/support/white_space.h"

#include <string>

#include <gtest/gtest.h>

namespace nurvo::unicode {
namespace {

// Writes a scalar value as UTF-8 by its 1- to 4-byte length class, with no validation, so the
// caller skips surrogates; e.g. U+3000 gives E3, then (0x3000 >> 6) & 0x3F = 0 as 80, then 0 as
// 80.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The trim and the code-point test agree on every Unicode scalar value, and the set has exactly
// the 25 members of the White_Space property.
TEST(WhiteSpace, TrimAgreesWithTheCodePointSetForEveryScalarValue) {
    int members = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogate code points have no well-formed UTF-8 form, so the sweep never encodes them.
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::string form = encode(c);
        // One copy before the marker and two after: a white-space form must be stripped repeatedly
        // from the end, so "form x form form" has to trim to "x", while any other character must
        // leave the text whole.
        const std::string text = form + "x" + form + form;
        const std::string_view expected = is_white_space(c) ? std::string_view("x") : text;
        // ASSERT stops the sweep at the first disagreement instead of reporting up to a million
        // failures, and the hex code point names the culprit.
        ASSERT_EQ(trim(text), expected) << "U+" << std::hex << static_cast<unsigned>(c);
        members += is_white_space(c) ? 1 : 0;
    }
    EXPECT_EQ(members, 25);
}

TEST(WhiteSpace, TrimsOnlyTheEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xE3\x80\x80 Alt+F10\xC2\xA0", "Alt+F10"},
        {"a \xE2\x80\x83 b", "a \xE2\x80\x83 b"},
        {"\xC2\x85\xE2\x81\x9F", ""},
        {"\x1C\x1D\x1E\x1F", "\x1C\x1D\x1E\x1F"},  // separators, but not White_Space
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},          // zero-width space is not white space
        {" \xFF ", "\xFF"},                        // stray bytes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
    }
    EXPECT_EQ(trim_end("\xC2\xA0{} \r\n\xE3\x80\x80"), "\xC2\xA0{}");
    EXPECT_EQ(trim_end("caf\xC3\xA9\xE2\x80\xA8"), "caf\xC3\xA9");
    EXPECT_TRUE(is_blank(" \xE3\x80\x80 "));
    EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace nurvo::unicode
