#include "core/support/utf8.h"

#include <gtest/gtest.h>

namespace nurvo::utf8 {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesEveryIllFormedClass) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true},           // é
        {"\xE2\x86\x92", true},       // →
        {"\xF0\x9F\x8E\xAE", true},   // 🎮
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xEF\xBB\xBF", true},       // BOM is a character
        {"\x80", false},              // lone continuation
        {"\xC0\xAF", false},          // overlong '/'
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong 3-byte
        {"\xF0\x80\x80\xAF", false},  // overlong 4-byte
        {"\xED\xA0\x80", false},      // U+D800 surrogate
        {"\xED\xBF\xBF", false},      // U+DFFF surrogate
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},  // lead byte above F4
        {"\xC3", false},              // truncated
        {"\xE2\x86", false},          // truncated
        {"\xE2\x28\xA1", false},      // bad continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(Utf8, ReplacesEachMaximalIllFormedPartWithOneReplacementCharacter) {
    // Expected outputs agree with Python's bytes.decode("utf-8", "replace").
    struct Case {
        std::string_view bytes;
        std::string_view replaced;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
        {"\x80", "\xEF\xBF\xBD"},
        {"a\xFF!", "a\xEF\xBF\xBD!"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // truncated at the end
        {"\xF0\x9F\x8E", "\xEF\xBF\xBD"},                          // one for the whole start
        {"\xE2(\xA1", "\xEF\xBF\xBD(\xEF\xBF\xBD"},                // broken in the middle
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two
        {"\xF0\x9F\x8E\xAE\xF0\x9F", "\xF0\x9F\x8E\xAE\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        const std::string out = replace_invalid(c.bytes);
        EXPECT_EQ(out, c.replaced) << testing::PrintToString(std::string(c.bytes));
        EXPECT_TRUE(is_valid(out));
    }
}

}  // namespace
}  // namespace nurvo::utf8
