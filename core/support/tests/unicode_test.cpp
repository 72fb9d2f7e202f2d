/*
 * Checks the UTF-8 helpers: control detection over C0, DEL and C1; decoding that replaces
 * ill-formed bytes one at a time; round-trip encoding; collapsing and trimming of Unicode white
 * space; and prefixes, counted in scalars or in bytes, that never end inside a scalar.
 */
#include "core/support/unicode.h"
#include "core/support/white_space.h"

#include <gtest/gtest.h>

namespace nurvo::unicode {
namespace {

TEST(Unicode, ControlsAreC0DelAndC1) {
    EXPECT_TRUE(is_control(0x00));
    EXPECT_TRUE(is_control(0x1F));
    EXPECT_TRUE(is_control(0x7F));
    EXPECT_TRUE(is_control(0x9F));
    EXPECT_FALSE(is_control(0x20));
    EXPECT_FALSE(is_control(0x7E));
    // 0xA0 is the no-break space, the first value above the C1 range at 0x9F.
    EXPECT_FALSE(is_control(0xA0));
}

TEST(Unicode, FindsAControlCharacterAnywhereInUtf8Text) {
    EXPECT_FALSE(has_control_character(""));
    EXPECT_FALSE(has_control_character("Clips \xC3\xA9t\xC3\xA9"));
    // Neither the no-break space nor a lone bad byte counts as a control.
    EXPECT_FALSE(has_control_character("\xC2\xA0\xFF"));  // no-break space, a bad byte
    EXPECT_TRUE(has_control_character(std::string_view("a\0b", 3)));
    EXPECT_TRUE(has_control_character("tab\there"));
    EXPECT_TRUE(has_control_character("end\x7F"));
    // "\xC2\x85" encodes U+0085, a C1 control.
    EXPECT_TRUE(has_control_character("C1 \xC2\x85 next line"));
}

TEST(Unicode, DecodesAndReplacesIllFormedBytesOneAtATime) {
    struct Case {
        std::string_view bytes;
        char32_t scalar;
        std::size_t length;
    };
    // Every ill-formed sequence is replaced with length 1, however long it is: an overlong form,
    // an encoded surrogate, a truncated four-byte sequence, and a byte that never starts one.
    // Decoding then resumes at the next byte.
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xE2\x80\xA8", U'\u2028', 3},
        {"\xF0\x9F\x8E\xAE", U'\U0001F3AE', 4},
        {"\xC0\xAF", replacement_character, 1},
        {"\xED\xA0\x80", replacement_character, 1},
        {"\xF0\x9F\x8E", replacement_character, 1},
        {"\xFF", replacement_character, 1},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_at(c.bytes, 0);
        EXPECT_EQ(d.scalar, c.scalar) << ::testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(d.length, c.length) << ::testing::PrintToString(std::string(c.bytes));
        std::string encoded;
        append_utf8(encoded, d.scalar);
        // Only valid scalars must re-encode to their input; a replacement encodes as U+FFFD, not
        // as the original bytes.
        if (d.scalar != replacement_character) {
            EXPECT_EQ(encoded, c.bytes);
        }
    }
}

TEST(Unicode, CollapsesAndTrimsAtEveryWhiteSpace) {
    EXPECT_EQ(collapse_white_space(""), "");
    EXPECT_EQ(collapse_white_space(" \t\r\n "), "");
    EXPECT_EQ(collapse_white_space("  a \t\n b  "), "a b");
    // U+3000, U+00A0 and U+2028 count as white space, just like ASCII blanks.
    EXPECT_EQ(collapse_white_space("a\u3000\u00A0b\u2028"), "a b");
    EXPECT_EQ(trim_start("\u2003 x y "), "x y ");
    EXPECT_EQ(trim_end(" x y\u00A0\t"), " x y");
    // A bad byte is not white space, so trimming stops at it.
    EXPECT_EQ(trim_end("\xFF "), "\xFF");
}

TEST(Unicode, PrefixesNeverSplitAScalar) {
    // A byte prefix ends on the last whole scalar. Taking 6 bytes would cut the four-byte scalar
    // after its third byte, so only the first 3 bytes are kept; 7 bytes include it.
    const std::string_view text = "a\u00E9\U0001F3AEz";  // 1 + 2 + 4 + 1 bytes
    EXPECT_EQ(prefix_of_scalars(text, 0), "");
    EXPECT_EQ(prefix_of_scalars(text, 3), "a\u00E9\U0001F3AE");
    EXPECT_EQ(prefix_of_scalars(text, 10), text);
    EXPECT_EQ(prefix_of_bytes(text, 3), "a\u00E9");
    EXPECT_EQ(prefix_of_bytes(text, 6), "a\u00E9");
    EXPECT_EQ(prefix_of_bytes(text, 7), "a\u00E9\U0001F3AE");
    EXPECT_EQ(prefix_of_bytes(text, 100), text);
}

}  // namespace
}  // namespace nurvo::unicode
