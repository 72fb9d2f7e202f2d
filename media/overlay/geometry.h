#pragma once
// Where the notice card goes and how big it is: the scale from the monitor's DPI, the card and
// window sizes, the two text boxes, and the resting place against a corner of the screen.

#include <cstdint>
#include <optional>

#include "core/config/enums.h"
#include "media/overlay_art/text_line.h"
#include "media/video/monitor_ref.h"

namespace nurvo::overlay {

// Float to i32, saturating, NaN giving 0: to nearest with halves away from zero, or toward zero.
std::int32_t round_i32(double value) noexcept;
std::int32_t trunc_i32(double value) noexcept;

// s = DPI / 96 clamped to [1, 4]; an unknown DPI or one below 96 counts as 96.
float notice_scale(std::optional<std::uint32_t> dpi) noexcept;

struct NoticeGeometry {
    float scale = 1.0F;
    std::int32_t margin = 0;       // m: free space around the card, where the shadow lies
    std::int32_t card_width = 0;   // W
    std::int32_t card_height = 0;  // H
    std::int32_t window_width = 0;
    std::int32_t window_height = 0;
    std::int32_t gap = 0;  // between the card and the screen's edges
    float slide = 0.0F;    // how far the card travels while it enters or leaves
    TextBox title;
    TextBox detail;
};

NoticeGeometry notice_geometry(float scale) noexcept;

// The rectangle the card keeps inside: the monitor itself when the window in front covers it
// entirely (a borderless fullscreen game), else the monitor's work area.
video::ScreenRect reference_rect(const video::ScreenRect& monitor,
                                 const video::ScreenRect& work_area,
                                 const std::optional<video::ScreenRect>& foreground) noexcept;

struct NoticePlacement {
    std::int32_t card_x = 0;
    std::int32_t card_y = 0;
    std::int32_t window_x = 0;  // the window's resting top-left corner
    std::int32_t window_y = 0;
    float direction = -1.0F;  // −1: slides down from above (top corners), +1: up from below

    bool operator==(const NoticePlacement&) const = default;
};

NoticePlacement place_notice(const NoticeGeometry& geometry, const video::ScreenRect& reference,
                             config::OverlayCorner corner) noexcept;

}  // namespace nurvo::overlay
