/*
 * Chooses the part of the screen to capture from the monitors XRandR lists. pick_monitor falls
 * back in a fixed order: the named monitor, then the primary one, then the first listed, then the
 * whole screen. monitor_at picks by a point and falls back the same way. The two readers at the
 * end take the monitor list and the screen size from the connection.
 */
#include "media/linux/video/screen_area.h"

#include <xcb/randr.h>
#include <algorithm>

namespace nurvo::media {
namespace {

// The four-iterator std::equal returns false when the lengths differ. Only A–Z are folded; every
// other byte must match exactly.
bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            // Adding 32 maps 'A' (65) to 'a' (97).
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        return lower(x) == lower(y);
    });
}

ScreenArea area_of(const video::ListedMonitor& monitor) {
    return ScreenArea{monitor.monitor.rect, monitor.monitor.device_name, monitor.refresh_hz};
}

}  // namespace

ScreenArea pick_monitor(const std::vector<video::ListedMonitor>& monitors,
                        const std::optional<std::string>& name, video::Size screen) {
    // A name that matches nothing falls through silently to the primary monitor.
    if (name) {
        for (const video::ListedMonitor& monitor : monitors) {
            if (same_ascii_case_insensitive(monitor.monitor.device_name, *name)) {
                return area_of(monitor);
            }
        }
    }
    for (const video::ListedMonitor& monitor : monitors) {
        if (monitor.monitor.primary) {
            return area_of(monitor);
        }
    }
    if (!monitors.empty()) {
        return area_of(monitors.front());
    }
    // The whole screen from the origin, with an empty name and an unknown rate.
    return ScreenArea{video::ScreenRect{0, 0, static_cast<std::int32_t>(screen.width),
                                        static_cast<std::int32_t>(screen.height)},
                      {},
                      std::nullopt};
}

ScreenArea monitor_at(const std::vector<video::ListedMonitor>& monitors, std::int32_t x,
                      std::int32_t y, video::Size screen) {
    for (const video::ListedMonitor& monitor : monitors) {
        const video::ScreenRect& r = monitor.monitor.rect;
        // The bounds are half-open: with monitors spanning 0..1920 and 1920..3840, x = 1920
        // belongs to the second. Where monitors overlap, the first listed wins.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return area_of(monitor);
        }
    }
    return pick_monitor(monitors, std::nullopt, screen);
}

std::vector<video::ListedMonitor> current_monitors(x11::Connection& connection) {
    return video::list_monitors(connection, true);
}

video::Size screen_size(const x11::Connection& connection) {
    return {connection.screen().width_in_pixels, connection.screen().height_in_pixels};
}

}  // namespace nurvo::media
