/*
 * Checks nearest_monitor, which picks the monitor a window rectangle overlaps most and, with no
 * overlap, the nearest one, and monitor_info, which turns a monitor's rectangle and refresh rate
 * into a record.
 */
#include "media/desktop/monitor_geometry.h"

#include <gtest/gtest.h>

namespace nurvo::desktop {
namespace {

TEST(NearestMonitor, LargestOverlapElseSmallestDistance) {
    const std::vector<video::MonitorRef> monitors = {
        {"left", {0, 0, 1920, 1080}, true},
        {"right", {1920, 0, 3840, 1080}, false},
    };
    struct Case {
        video::ScreenRect window;
        std::optional<std::size_t> expected;
    };
    // In the second case the window overlaps the left monitor by 120 px and the right one by 480.
    // The third splits 100 and 100, and that tie keeps index 0.
    const Case cases[] = {
        {{100, 100, 500, 500}, 0},
        {{1800, 0, 2400, 500}, 1},    // more of it on the right one
        {{1820, 0, 2020, 500}, 0},    // an even split goes to the first
        {{4000, 100, 4200, 300}, 1},  // off every monitor: the nearest
        {{-500, -500, -100, -100}, 0},
        {{0, 0, 0, 0}, 0},  // an unreadable (empty) rectangle touches the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_monitor(c.window, monitors), c.expected) << c.window.left;
    }
    EXPECT_EQ(nearest_monitor({0, 0, 10, 10}, {}), std::nullopt);
}

TEST(MonitorInfo, ClampsSizesAndIgnoresDefaultRates) {
    const video::MonitorRef monitor{"\\\\.\\DISPLAY2", {-1920, 0, 0, 1080}, false};
    const records::MonitorInfo info = monitor_info(monitor, 60);
    EXPECT_EQ(info, (records::MonitorInfo{"\\\\.\\DISPLAY2", 1920, 1080, -1920, 0, false, 60}));

    // An inverted rectangle (right 0 is less than left 10) gives a width and height of 0.
    EXPECT_EQ(monitor_info({"m", {10, 10, 0, 5}, true}, 144).width, 0u);
    EXPECT_EQ(monitor_info({"m", {10, 10, 0, 5}, true}, 144).height, 0u);
    // Rates of 0, 1 and none all come out as 0.
    for (const std::optional<std::uint32_t> rate :
         {std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(1),
          std::optional<std::uint32_t>()}) {
        EXPECT_EQ(monitor_info(monitor, rate).refresh_hz, 0u);
    }
}

}  // namespace
}  // namespace nurvo::desktop
