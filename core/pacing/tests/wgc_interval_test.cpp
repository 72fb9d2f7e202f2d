#include "core/pacing/wgc_interval.h"

#include <gtest/gtest.h>

#include <limits>

namespace nurvo::pacing {
namespace {

TEST(WgcMinUpdateInterval, Table) {
    struct Case {
        std::uint32_t fps;
        std::optional<std::uint32_t> refresh_hz;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {60, std::nullopt, 149'999},   // 90 % of 166,666
        {60, 144, 104'166},            // 2 × 69,444 − 34,722
        {240, 60, 83'333},             // budget below one period: n = 1
        {0, std::nullopt, 9'000'000},  // fps 0 behaves as 1
        {1, std::nullopt, 9'000'000},
        {0, 60, 9'749'961},  // 59 × 166,666 − 83,333
        {60, 1, 149'999},    // 1 Hz is not a usable refresh rate
        {60, 0, 149'999},
        {60, 10'000'000, 156'666},  // period 1: n = 156,666, half a period is 0
        {60, 10'000'001, 149'999},  // above 10 MHz counts as unknown
        {60, std::numeric_limits<std::uint32_t>::max(), 149'999},
        {std::numeric_limits<std::uint32_t>::max(), 144, 34'722},  // period 0 frames: n = 1
        {30, 120, 208'333},                                        // 323,333 / 83,333: n = 3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wgc_min_update_interval(c.fps, c.refresh_hz), c.expected)
            << c.fps << " fps, refresh " << c.refresh_hz.value_or(0);
    }
}

}  // namespace
}  // namespace nurvo::pacing
