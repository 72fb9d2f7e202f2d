/*
 * Checks percent::decode in both bad-escape modes on the same inputs. Also checks hex_digit_value
 * on both letter cases and on the characters just outside each digit range.
 */
#include "core/support/percent.h"

#include <gtest/gtest.h>

namespace nurvo::percent {
namespace {

using ::nurvo::hex_digit_value;

TEST(Percent, DecodesEscapesAndTreatsABadOneAsAsked) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> refused;  // decoded with BadEscape::refuse
        std::string_view kept;                    // decoded with BadEscape::keep
    };
    // "%zz%41" shows keep mode copying a bad escape literally while still decoding a good escape
    // after it. "+" is never turned into a space.
    const Case cases[] = {
        {"", "", ""},
        {"plain+text", "plain+text", "plain+text"},
        {"%3a%3A%20", ":: ", ":: "},
        {"caf%C3%A9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"%00", std::string_view("\0", 1), std::string_view("\0", 1)},
        {"%", std::nullopt, "%"},
        {"a%4", std::nullopt, "a%4"},
        {"%zz%41", std::nullopt, "%zzA"},
        {"100%", std::nullopt, "100%"},
        {"%%41", std::nullopt, "%A"},
        {"%FF", "\xFF", "\xFF"},  // any byte: UTF-8 is the caller's check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> refused = decode(c.text, BadEscape::refuse);
        // Presence is compared first, so a refusal and a decoding are never compared by value.
        EXPECT_EQ(refused.has_value(), c.refused.has_value());
        if (refused && c.refused) {
            EXPECT_EQ(*refused, *c.refused);
        }
        EXPECT_EQ(decode(c.text, BadEscape::keep), std::string(c.kept));
    }
}

TEST(Percent, HexDigitValues) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    // '/' and ':' border '0' to '9', and '@' and '`' border 'A' and 'a'.
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
        EXPECT_EQ(hex_digit_value(c), -1) << c;
    }
}

}  // namespace
}  // namespace nurvo::percent
