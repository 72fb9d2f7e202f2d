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

}  // namespace
}  // namespace nurvo::utf8
