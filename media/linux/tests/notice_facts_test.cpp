/*
 * Checks two overlay helpers: reading Xft.dpi out of X resource text, and clipping the desktop
 * work area to one monitor.
 */
#include "media/linux/overlay/desktop_facts.h"

#include <gtest/gtest.h>

namespace nurvo::overlay {
namespace {

// The value is found wherever its line sits in the text, and 96.4 yields 96. A missing,
// non-numeric or negative value gives no DPI.
TEST(NoticeFacts, XftDpiFromTheResourceDatabase) {
    struct Case {
        const char* resources;
        std::optional<std::uint32_t> dpi;
    };
    for (const Case& c : {Case{"Xft.dpi:\t144\n", 144}, Case{"*color: red\nXft.dpi: 120\n", 120},
                          Case{"Xft.dpi:\t96.4", 96}, Case{"Xft.antialias:\t1\n", std::nullopt},
                          Case{"Xft.dpi:\tlarge\n", std::nullopt},
                          Case{"Xft.dpi:\t-5\n", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(xft_dpi(c.resources), c.dpi) << c.resources;
    }
}

TEST(NoticeFacts, WorkAreaIsClippedToTheMonitor) {
    const video::ScreenRect right_monitor{1920, 0, 3840, 1080};
    // _NET_WORKAREA spans both monitors; a dock took 40 px at the bottom.
    EXPECT_EQ(clip_work_area(right_monitor, video::ScreenRect{0, 0, 3840, 1040}),
              (video::ScreenRect{1920, 0, 3840, 1040}));
    // When no work area is reported, or the reported one ends where this monitor starts, the whole
    // monitor is used.
    EXPECT_EQ(clip_work_area(right_monitor, std::nullopt), right_monitor);
    EXPECT_EQ(clip_work_area(right_monitor, video::ScreenRect{0, 0, 1920, 1080}), right_monitor);
}

}  // namespace
}  // namespace nurvo::overlay
