/*
 * Reads what a notice card needs to know about an X desktop. It takes the font DPI from the
 * resource database and the work area of the current desktop. It checks whether the active window
 * belongs to this process, and picks the monitor that window is nearest to. All root property and
 * geometry requests are sent before any reply is taken, so their round trips overlap. Monitor
 * choice falls back from the active window to the primary monitor, and then to the root window's
 * size (1920×1080 if even that reply fails).
 */
#include "media/linux/overlay/desktop_facts.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "media/desktop/monitor_geometry.h"
#include "media/linux/x11/monitors.h"
#include "media/linux/x11/window_system.h"
#include "media/overlay/geometry.h"

namespace nurvo::overlay {
namespace {

// Strips leading spaces and tabs, and trailing spaces, tabs and CR; " 96\r" gives "96", and an
// all-blank string gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

// The first line beginning exactly with "Xft.dpi:" decides the result: a bad value there gives
// none instead of looking further. "Xft.dpi:\t144" gives 144.
std::optional<std::uint32_t> xft_dpi(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        // A last line without a newline is still read, and then the loop ends.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        if (line.substr(0, key.size()) != key) {
            continue;
        }
        const std::string_view value = trimmed(line.substr(key.size()));
        double dpi = 0.0;
        // The whole value must parse as a number, so "96 dpi" fails. The test !(dpi > 0.0) also
        // rejects NaN and zero.
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (error != std::errc() || rest != value.data() + value.size() || !(dpi > 0.0) ||
            dpi > 100000.0) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(round_i32(dpi));
    }
    return std::nullopt;
}

// Intersects the two rectangles. For monitor {0,0,1920,1080} and work area {0,32,3840,1080}, the
// result is {0,32,1920,1080}. A work area lying wholly on another monitor leaves an empty
// intersection, and the monitor is used instead.
video::ScreenRect clip_work_area(const video::ScreenRect& monitor,
                                 const std::optional<video::ScreenRect>& work_area) noexcept {
    if (!work_area) {
        return monitor;
    }
    const video::ScreenRect clipped{
        std::max(monitor.left, work_area->left), std::max(monitor.top, work_area->top),
        std::min(monitor.right, work_area->right), std::min(monitor.bottom, work_area->bottom)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) {
        return monitor;
    }
    return clipped;
}

XNoticeFacts read_notice_facts(x11::Connection& connection) {
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    // Only cookies are taken here; the replies are collected below, once all four requests are in
    // flight.
    const auto resources = x11::request_property(c, root, XCB_ATOM_RESOURCE_MANAGER);
    const auto workarea = x11::request_property(c, root, connection.atom("_NET_WORKAREA"));
    const auto desktop = x11::request_property(c, root, connection.atom("_NET_CURRENT_DESKTOP"));
    const auto geometry = xcb_get_geometry(c, root);

    XNoticeFacts facts;
    facts.screen.dpi = xft_dpi(x11::take_property(c, resources).text());
    const std::vector<std::uint32_t> areas = x11::take_property(c, workarea).items();
    // A missing _NET_CURRENT_DESKTOP counts as desktop 0.
    const std::uint32_t current = x11::take_property(c, desktop).first_item().value_or(0);
    const auto root_geometry = x11::reply(c, xcb_get_geometry_reply, geometry);

    std::optional<video::ScreenRect> work_area;
    // _NET_WORKAREA holds x, y, width and height for each desktop in turn, so desktop 2 reads
    // items 8 to 11. Too short a list leaves no work area.
    const std::size_t at = static_cast<std::size_t>(current) * 4;
    if (areas.size() >= at + 4) {
        const auto x = static_cast<std::int32_t>(areas[at]);
        const auto y = static_cast<std::int32_t>(areas[at + 1]);
        work_area = video::ScreenRect{x, y, x + static_cast<std::int32_t>(areas[at + 2]),
                                      y + static_cast<std::int32_t>(areas[at + 3])};
    }

    x11::XWindowSystem windows(connection);
    const std::optional<media::WindowHandle> active = windows.foreground();
    std::optional<video::ScreenRect> active_rect;
    if (active) {
        // The card's own window is in front when the active window's process id equals this
        // process's id.
        facts.own_window_in_front =
            windows.process_of(*active) == static_cast<std::uint32_t>(::getpid());
        video::ScreenRect rect = windows.rectangle(*active);
        // An all-zero rectangle is taken as no geometry, so no active rectangle is used for
        // choosing the monitor.
        if (rect != video::ScreenRect{}) {
            // The frame around the window counts as part of it.
            const auto extents =
                x11::take_property(c, x11::request_property(c, static_cast<xcb_window_t>(*active),
                                                            connection.atom("_NET_FRAME_EXTENTS")));
            const std::vector<std::uint32_t> frame = extents.items();
            // _NET_FRAME_EXTENTS is left, right, top, bottom; any other item count leaves the bare
            // window rectangle.
            if (frame.size() == 4) {
                rect.left -= static_cast<std::int32_t>(frame[0]);
                rect.right += static_cast<std::int32_t>(frame[1]);
                rect.top -= static_cast<std::int32_t>(frame[2]);
                rect.bottom += static_cast<std::int32_t>(frame[3]);
            }
            active_rect = rect;
        }
    }

    std::vector<video::MonitorRef> monitors;
    for (const video::ListedMonitor& listed : video::list_monitors(connection, false)) {
        monitors.push_back(listed.monitor);
    }
    video::ScreenRect monitor{0, 0, root_geometry ? root_geometry->width : 1920,
                              root_geometry ? root_geometry->height : 1080};
    std::optional<std::size_t> chosen;
    if (active_rect) {
        // nearest_monitor may find none, for example with an empty monitor list; the primary
        // monitor is tried next.
        chosen = desktop::nearest_monitor(*active_rect, monitors);
    }
    if (!chosen) {
        const auto primary =
            std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
        if (primary != monitors.end()) {
            chosen = static_cast<std::size_t>(primary - monitors.begin());
        }
    }
    if (chosen) {
        monitor = monitors[*chosen].rect;
    }
    // The monitor, its clipped work area and the active window's rectangle together give the
    // reference rectangle the notice is placed against.
    facts.screen.reference =
        reference_rect(monitor, clip_work_area(monitor, work_area), active_rect);
    return facts;
}

}  // namespace nurvo::overlay
