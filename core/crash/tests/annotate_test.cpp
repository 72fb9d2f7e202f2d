/*
 * Checks annotate_backtrace on single lines against a fixed load address, then its line-feed
 * handling and the case with no load address.
 */
#include "core/crash/annotate.h"

#include <gtest/gtest.h>

namespace nurvo::crash {
namespace {

TEST(AnnotateBacktrace, MarksFramesInsideTheImage) {
    constexpr std::uint64_t base = 0x5555'0000'0000;
    struct Case {
        const char* effect;
        const char* line;
        const char* expected;
    };
    // The cases show that only the first bare "0x" word counts, that the offset is printed in
    // lower-case hex, and that base+0x10000000 already falls outside the image.
    const Case cases[] = {
        {"in range", "  3: 0x555500001234 nurvo::f()",
         "  3: 0x555500001234 nurvo::f()  [exe+0x1234]"},
        {"at the base", "0x555500000000", "0x555500000000  [exe+0x0]"},
        {"the first 0x word decides, even when a later one is in range",
         "1: 0x7f0000000000 libc 0x555500000010", "1: 0x7f0000000000 libc 0x555500000010"},
        {"trailing ':' and '-' are stripped", "at 0x555500000abc:- x",
         "at 0x555500000abc:- x  [exe+0xabc]"},
        {"upper-case hex digits", "0x5555000000FF", "0x5555000000FF  [exe+0xff]"},
        {"256 MiB above the base is outside", "0x555510000000", "0x555510000000"},
        {"below the base", "0x555400000000", "0x555400000000"},
        {"more than 64 bits is no address; the next word is",
         "0x1555500000000000000 0x555500000001", "0x1555500000000000000 0x555500000001  [exe+0x1]"},
        {"a bare 0x is no address", "0x 0x555500000002", "0x 0x555500000002  [exe+0x2]"},
        {"[0x...] is no bare word", "[0x555500000002]", "[0x555500000002]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(annotate_backtrace(c.line, base), std::string(c.expected) + "\n") << c.effect;
    }
    // With a base, each output line gains a line feed; with no load address, the text comes back
    // as given, without one.
    EXPECT_EQ(annotate_backtrace("a\nb", base), "a\nb\n") << "every line ends with a line feed";
    EXPECT_EQ(annotate_backtrace("0x555500000001", std::nullopt), "0x555500000001")
        << "no load address: unchanged";
}

}  // namespace
}  // namespace nurvo::crash
