/*
 * Runs the same texts through parse_decimal at 64 and at 8 bits. Range limits are then checked at
 * both widths, and every non-digit form must fail at both.
 */
#include "core/support/decimal.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace nurvo {
namespace {

TEST(ParseDecimal, TakesDigitsOnlyWithinTheType) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> wide;
        std::optional<std::uint8_t> narrow;
    };
    // "256" separates the widths: it fits uint64 but exceeds uint8's 255. "18446744073709551616",
    // one past UINT64_MAX, must be rejected rather than wrapped.
    const Case cases[] = {
        {"0", 0, 0},
        {"007", 7, 7},
        {"255", 255, 255},
        {"256", 256, std::nullopt},
        {"18446744073709551615", UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt},
        {"0x1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decimal<std::uint64_t>(c.text), c.wide) << '"' << c.text << '"';
        EXPECT_EQ(parse_decimal<std::uint8_t>(c.text), c.narrow) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace nurvo
