#pragma once
// Which part of the X screen a capture takes: a monitor as XRandR lists it, chosen by name or as
// the primary one, or the whole screen when XRandR lists none.

#include <optional>
#include <string>
#include <vector>

#include "media/linux/x11/connection.h"
#include "media/linux/x11/monitors.h"
#include "media/video/geometry.h"

namespace nurvo::media {

struct ScreenArea {
    video::ScreenRect rect;
    std::string name;                         // the monitor's name; empty for the whole screen
    std::optional<std::uint32_t> refresh_hz;  // none when unknown
    video::Size size() const noexcept {
        return {static_cast<std::uint32_t>(rect.right - rect.left),
                static_cast<std::uint32_t>(rect.bottom - rect.top)};
    }
};

// The monitor named `name` (ASCII case ignored), else the primary one, else the first; the
// whole screen when there is no monitor.
ScreenArea pick_monitor(const std::vector<video::ListedMonitor>& monitors,
                        const std::optional<std::string>& name, video::Size screen);

// The monitor that contains `point`, else the primary one (as `pick_monitor`).
ScreenArea monitor_at(const std::vector<video::ListedMonitor>& monitors, std::int32_t x,
                      std::int32_t y, video::Size screen);

// The screen's current monitors, read with their rates.
std::vector<video::ListedMonitor> current_monitors(x11::Connection& connection);
video::Size screen_size(const x11::Connection& connection);

}  // namespace nurvo::media
