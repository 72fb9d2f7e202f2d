/*
 * Checks the sizing and placement maths of the notice: the scale taken from the DPI, the pixel
 * sizes derived from a scale, and where the window and card rest in each corner of a screen area.
 * It also checks which rectangle to place against when a window fills the monitor, and the
 * saturating integer conversions the rest rely on.
 */
#include "media/overlay/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nurvo::overlay {
namespace {

using config::OverlayCorner;
using video::ScreenRect;

TEST(NoticeScale, FollowsTheMonitorsDpiWithinOneToFour) {
    struct Case {
        std::optional<std::uint32_t> dpi;
        float scale;
    };
    // The scale is dpi/96 clamped to [1, 4]. For example, 72 gives 0.75 and is raised to 1, 480
    // gives 5 and is cut to 4, and no value or 0 gives 1.
    for (const Case& c : {Case{std::nullopt, 1.0F}, Case{72, 1.0F}, Case{0, 1.0F}, Case{96, 1.0F},
                          Case{120, 1.25F}, Case{144, 1.5F}, Case{384, 4.0F}, Case{480, 4.0F}}) {
        EXPECT_EQ(notice_scale(c.dpi), c.scale) << (c.dpi ? *c.dpi : 0);
    }
}

TEST(NoticeGeometry, SizesAtOneAndAHalf) {
    struct Case {
        float scale;
        std::int32_t window_w, window_h, card_w, card_h, margin, gap;
        float slide;
        TextBox title, detail;
    };
    for (const Case& c : {
             // At scale 1 the window is the card plus a margin on each side: 300 + 2·18 = 336 wide
             // and 60 + 2·18 = 96 high. The other cases scale each figure, e.g. the title font
             // 15.5·1.5 = 23.25.
             Case{1.0F, 336, 96, 300, 60, 18, 22, 58.0F,
                  TextBox{42, 27, 218, 22, 15.5F, true, 1.0F},
                  TextBox{42, 49, 218, 20, 13.0F, false, 0.72F}},
             Case{1.5F, 504, 144, 450, 90, 27, 33, 87.0F,
                  TextBox{63, 40, 327, 33, 23.25F, true, 1.0F},
                  TextBox{63, 73, 327, 30, 19.5F, false, 0.72F}},
             Case{4.0F, 1344, 384, 1200, 240, 72, 88, 232.0F,
                  TextBox{168, 108, 872, 88, 62.0F, true, 1.0F},
                  TextBox{168, 196, 872, 80, 52.0F, false, 0.72F}},
         }) {
        const NoticeGeometry g = notice_geometry(c.scale);
        EXPECT_EQ(g.window_width, c.window_w) << c.scale;
        EXPECT_EQ(g.window_height, c.window_h) << c.scale;
        EXPECT_EQ(g.card_width, c.card_w) << c.scale;
        EXPECT_EQ(g.card_height, c.card_h) << c.scale;
        EXPECT_EQ(g.margin, c.margin) << c.scale;
        EXPECT_EQ(g.gap, c.gap) << c.scale;
        EXPECT_FLOAT_EQ(g.slide, c.slide) << c.scale;
        EXPECT_EQ(g.title, c.title) << c.scale;
        EXPECT_EQ(g.detail, c.detail) << c.scale;
    }
}

TEST(NoticePlacement, RestsAgainstEachCorner) {
    const NoticeGeometry g = notice_geometry(1.0F);
    struct Case {
        OverlayCorner corner;
        ScreenRect area;
        NoticePlacement placement;
    };
    for (const Case& c : {
             // Each expected placement reads as card position, window position, then slide
             // direction. Top center: card x = (1920 − 300)/2 = 810 and y = 22, the window 18 px
             // up and left at 792,4, sliding from above (−1). Bottom cards rest against the area's
             // bottom, 1040 − 60 − 22 = 958, and slide from below (+1).
             Case{OverlayCorner::top_center, {0, 0, 1920, 1080}, {810, 22, 792, 4, -1.0F}},
             Case{OverlayCorner::top_left, {0, 0, 1920, 1080}, {22, 22, 4, 4, -1.0F}},
             Case{OverlayCorner::top_right, {0, 0, 1920, 1080}, {1598, 22, 1580, 4, -1.0F}},
             Case{OverlayCorner::bottom_left, {0, 0, 1920, 1040}, {22, 958, 4, 940, 1.0F}},
             Case{OverlayCorner::bottom_right, {0, 0, 1920, 1040}, {1598, 958, 1580, 940, 1.0F}},
             // A second monitor left of the first, with a taskbar at its top.
             Case{OverlayCorner::top_center, {-1280, 40, 0, 1024}, {-790, 62, -808, 44, -1.0F}},
             // An odd width divides toward zero.
             Case{OverlayCorner::top_center, {0, 0, 1279, 720}, {489, 22, 471, 4, -1.0F}},
         }) {
        // Areas are left, top, right, bottom. On the left monitor x = −1280 + (1280 − 300)/2 =
        // −790 and y = 40 + 22 = 62. For the odd width, (1279 − 300)/2 = 489.5 becomes 489.
        EXPECT_EQ(place_notice(g, c.area, c.corner), c.placement)
            << static_cast<int>(c.corner) << " " << c.area.left;
    }
}

TEST(NoticePlacement, FullscreenWindowPutsTheCardAgainstTheMonitorsEdges) {
    const ScreenRect monitor{0, 0, 1920, 1080};
    const ScreenRect work{0, 0, 1920, 1040};
    // A window covering the whole monitor, even one overhanging it by 8 px on each side, puts the
    // card against the monitor. A window one pixel short, a smaller window or no window falls back
    // to the work area.
    EXPECT_EQ(reference_rect(monitor, work, ScreenRect{0, 0, 1920, 1080}), monitor);
    EXPECT_EQ(reference_rect(monitor, work, ScreenRect{-8, -8, 1928, 1088}), monitor);
    EXPECT_EQ(reference_rect(monitor, work, ScreenRect{0, 0, 1920, 1079}), work);
    EXPECT_EQ(reference_rect(monitor, work, ScreenRect{100, 100, 800, 600}), work);
    EXPECT_EQ(reference_rect(monitor, work, std::nullopt), work);
}

TEST(NoticeNumbers, RoundingSaturatesAndNanGivesZero) {
    // Halves round away from zero and truncation goes toward zero. Out-of-range values saturate to
    // the int32 limits, and NaN becomes 0.
    EXPECT_EQ(round_i32(2.5), 3);
    EXPECT_EQ(round_i32(-2.5), -3);
    EXPECT_EQ(trunc_i32(-58.9), -58);
    EXPECT_EQ(round_i32(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(trunc_i32(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(round_i32(std::nan("")), 0);
}

}  // namespace
}  // namespace nurvo::overlay
