/*
 * Checks ticks_from_us: halves round away from zero, products beyond 64 bits still give exact
 * results, and results beyond the int64 range saturate at its ends.
 */
#include "core/support/ticks.h"

#include <gtest/gtest.h>

#include <limits>

namespace nurvo {
namespace {

TEST(Ticks, RoundsHalvesAwayFromZeroWithoutOverflow) {
    struct Case {
        std::int64_t duration_us;
        std::uint32_t rate_hz;
        std::int64_t expected;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Ticks are duration_us * rate_hz / 1'000'000. For example, 21'333 * 48'000 / 1'000'000 =
    // 1023.984, which rounds to 1024. At 1'000'000 Hz max maps to itself, while 4'000'000 Hz would
    // quadruple it, so the result clamps.
    const Case cases[] = {
        {21'333, 48'000, 1024},  // 1023.984
        {1500, 1000, 2},         // 1.5
        {-1500, 1000, -2},       // -1.5
        {1499, 1000, 1},
        {-1499, 1000, -1},
        {2500, 1000, 3},  // 2.5: not to even
        {1'000'000, 90'000, 90'000},
        {16'667, 90'000, 1500},  // 1500.03
        {0, 48'000, 0},
        {max, 1'000'000, max},  // product beyond 64 bits, result exact
        {max, 48'000, 442'721'857'769'029'239},
        {max, 4'000'000, max},  // saturates
        {min, 4'000'000, min},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticks_from_us(c.duration_us, c.rate_hz), c.expected)
            << c.duration_us << " µs at " << c.rate_hz << " Hz";
    }
}

}  // namespace
}  // namespace nurvo
