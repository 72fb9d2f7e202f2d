/*
 * Turns a monitor's DPI into a scale, then the scale into card sizes, window sizes and text boxes.
 * It also turns a reference rectangle and a corner into the card's resting place. Every
 * float-to-integer step goes through saturate, so NaN gives 0 and values out of range clamp to the
 * i32 limits.
 */
#include "media/overlay/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::overlay {
namespace {

std::int32_t saturate(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // The value is clamped while still a double, because converting an out-of-range double to
    // int32 is undefined behaviour.
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

}  // namespace

std::int32_t round_i32(double value) noexcept {
    return saturate(std::round(value));
}

std::int32_t trunc_i32(double value) noexcept {
    return saturate(std::trunc(value));
}

float notice_scale(std::optional<std::uint32_t> dpi) noexcept {
    // For example, 144 DPI gives 1.5, an unknown DPI or 72 gives 1.0, and 480 DPI gives 5, which
    // is clamped to 4.
    const std::uint32_t value = dpi.has_value() && *dpi >= 96 ? *dpi : 96;
    return std::clamp(static_cast<float>(value) / 96.0F, 1.0F, 4.0F);
}

NoticeGeometry notice_geometry(float scale) noexcept {
    const double s = scale;
    NoticeGeometry g;
    g.scale = scale;
    // At scale 1.5 this gives margin 27, card 450×90, window 504×144, gap 33 and slide 0.6·90 + 33
    // = 87.
    g.margin = round_i32(18.0 * s);
    g.card_width = round_i32(300.0 * s);
    g.card_height = round_i32(60.0 * s);
    g.window_width = g.card_width + 2 * g.margin;
    g.window_height = g.card_height + 2 * g.margin;
    g.gap = trunc_i32(22.0 * s);
    g.slide = 0.6F * static_cast<float>(g.card_height) + static_cast<float>(g.gap);

    // The text starts 24·s inside the card and leaves 58·s free on its right. At scale 1.5 this
    // gives text_x = 63 and a width of 450 − 36 − 87 = 327.
    const std::int32_t text_x = g.margin + trunc_i32(24.0 * s);
    const std::int32_t text_width = g.card_width - trunc_i32(24.0 * s) - trunc_i32(58.0 * s);
    // The title sits 9·s below the card's top and the detail sits 31·s below it. The title is
    // drawn larger, and the detail at 0.72 strength.
    g.title = TextBox{
        text_x, g.margin + trunc_i32(9.0 * s), text_width, trunc_i32(22.0 * s), 15.5F * scale, true,
        1.0F};
    g.detail = TextBox{text_x,        g.margin + trunc_i32(31.0 * s),
                       text_width,    trunc_i32(20.0 * s),
                       13.0F * scale, false,
                       0.72F};
    return g;
}

video::ScreenRect reference_rect(const video::ScreenRect& monitor,
                                 const video::ScreenRect& work_area,
                                 const std::optional<video::ScreenRect>& foreground) noexcept {
    // The foreground window must reach or pass all four edges of the monitor. A window larger than
    // the monitor also counts as covering it.
    if (foreground && foreground->left <= monitor.left && foreground->top <= monitor.top &&
        foreground->right >= monitor.right && foreground->bottom >= monitor.bottom) {
        return monitor;
    }
    return work_area;
}

NoticePlacement place_notice(const NoticeGeometry& g, const video::ScreenRect& r,
                             config::OverlayCorner corner) noexcept {
    using config::OverlayCorner;
    // 64-bit sums so that extreme rectangles saturate instead of wrapping.
    const auto left = static_cast<std::int64_t>(r.left);
    const auto right = static_cast<std::int64_t>(r.right);
    std::int64_t card_x = 0;
    switch (corner) {
        case OverlayCorner::top_center:
            // Centred horizontally: with left 0, right 1920 and a card width of 450, card_x is
            // 735.
            card_x = left + (right - left - g.card_width) / 2;
            break;
        case OverlayCorner::top_left:
        case OverlayCorner::bottom_left:
            card_x = left + g.gap;
            break;
        case OverlayCorner::top_right:
        case OverlayCorner::bottom_right:
            card_x = right - g.card_width - g.gap;
            break;
    }
    const bool bottom =
        corner == OverlayCorner::bottom_left || corner == OverlayCorner::bottom_right;
    // Bottom corners are measured up from the bottom edge. Top corners and top_center are measured
    // down from the top edge.
    const std::int64_t card_y = bottom ? static_cast<std::int64_t>(r.bottom) - g.card_height - g.gap
                                       : static_cast<std::int64_t>(r.top) + g.gap;
    NoticePlacement placement;
    placement.card_x = saturate(static_cast<double>(card_x));
    placement.card_y = saturate(static_cast<double>(card_y));
    // The window is placed one margin up and to the left of the card, so the shadow lies outside
    // the card.
    placement.window_x = saturate(static_cast<double>(card_x - g.margin));
    placement.window_y = saturate(static_cast<double>(card_y - g.margin));
    // +1 makes the first frame start below the resting place, so cards in bottom corners rise into
    // place.
    placement.direction = bottom ? 1.0F : -1.0F;
    return placement;
}

}  // namespace nurvo::overlay
