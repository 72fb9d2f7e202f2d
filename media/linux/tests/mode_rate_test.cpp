/*
 * Checks the refresh rate derived from an RandR mode. It is the dot clock divided by
 * htotal×vtotal, rounded to whole hertz, doubled for interlaced modes and halved for double-scan
 * modes. There is no rate when the clock or a total is zero. For example, 74'250'000 / (2200×1125)
 * = 30, doubled to 60 for 1080i.
 */
#include <xcb/randr.h>

#include <gtest/gtest.h>

#include "media/linux/x11/monitors.h"

namespace nurvo::video {
namespace {

TEST(ModeRate, DotClockOverTotalsRounded) {
    struct Case {
        std::uint32_t clock;
        std::uint16_t htotal;
        std::uint16_t vtotal;
        std::uint32_t flags;
        std::optional<std::uint32_t> hz;
    };
    const Case cases[] = {
        {148'500'000, 2200, 1125, 0, 60},                             // 1080p60
        {148'352'000, 2200, 1125, 0, 60},                             // 59.94 rounds up
        {74'250'000, 2200, 1125, XCB_RANDR_MODE_FLAG_INTERLACE, 60},  // 1080i: fields
        {25'175'000, 800, 525, XCB_RANDR_MODE_FLAG_DOUBLE_SCAN, 30},  // 59.94 halved
        {346'500'000, 2080, 1157, 0, 144},
        {0, 2200, 1125, 0, std::nullopt},  // Xvfb: no clock
        {148'500'000, 0, 1125, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mode_rate_hz(c.clock, c.htotal, c.vtotal, c.flags), c.hz) << c.clock;
    }
}

}  // namespace
}  // namespace nurvo::video
