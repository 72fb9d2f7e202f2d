/*
 * Pure rectangle arithmetic for windows and monitors. Coordinates are widened to 64 bits before
 * subtracting. `overlap` and `gap` measure a pair of half-open spans on one axis, and
 * `nearest_monitor` combines both measures in one pass over the list. `monitor_info` turns a
 * monitor into its record, with sizes clamped at zero.
 */
#include "media/desktop/monitor_geometry.h"

#include <algorithm>
#include <limits>

namespace nurvo::desktop {
namespace {

// The length two half-open spans share, or 0 when they are apart; for example, [0,10) and [5,20)
// share 5.
std::int64_t overlap(std::int32_t low_a, std::int32_t high_a, std::int32_t low_b,
                     std::int32_t high_b) {
    return std::max<std::int64_t>(
        0, std::int64_t{std::min(high_a, high_b)} - std::int64_t{std::max(low_a, low_b)});
}

// Distance from the span [low_a, high_a) to the span [low_b, high_b); 0 when they meet.
std::int64_t gap(std::int32_t low_a, std::int32_t high_a, std::int32_t low_b, std::int32_t high_b) {
    if (high_a <= low_b) {
        return std::int64_t{low_b} - high_a;
    }
    if (high_b <= low_a) {
        return std::int64_t{low_a} - high_b;
    }
    return 0;
}

std::uint32_t clamped_size(std::int32_t low, std::int32_t high) {
    const std::int64_t size = std::int64_t{high} - low;
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

}  // namespace

bool covers(const video::ScreenRect& window, const video::ScreenRect& monitor) noexcept {
    return window.left <= monitor.left && window.top <= monitor.top &&
           window.right >= monitor.right && window.bottom >= monitor.bottom;
}

std::optional<std::size_t> nearest_monitor(const video::ScreenRect& window,
                                           std::span<const video::MonitorRef> monitors) noexcept {
    std::optional<std::size_t> best_overlap;
    std::int64_t best_area = 0;
    std::optional<std::size_t> best_distance;
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const video::ScreenRect& m = monitors[index].rect;
        const std::int64_t area = overlap(window.left, window.right, m.left, m.right) *
                                  overlap(window.top, window.bottom, m.top, m.bottom);
        // The comparison is strictly greater and `best_area` starts at 0, so a monitor that shares
        // no area never wins here, and the first of equal overlaps is kept.
        if (area > best_area) {
            best_area = area;
            best_overlap = index;
        }
        const std::int64_t dx = gap(window.left, window.right, m.left, m.right);
        const std::int64_t dy = gap(window.top, window.bottom, m.top, m.bottom);
        // The squared distance between the nearest edges; a window 3 units right of and 4 units
        // below a monitor scores 9 + 16 = 25.
        const std::int64_t distance = dx * dx + dy * dy;
        // Distance is tracked for every monitor, even ones that overlap, so it is ready when
        // nothing overlaps. The comparison is strictly smaller, so the first of equals wins.
        if (distance < smallest) {
            smallest = distance;
            best_distance = index;
        }
    }
    // Any overlap beats distance. With an empty list, both results stay unset and none is
    // returned.
    return best_overlap ? best_overlap : best_distance;
}

records::MonitorInfo monitor_info(const video::MonitorRef& monitor,
                                  std::optional<std::uint32_t> refresh_hz) {
    records::MonitorInfo info;
    info.id = monitor.device_name;
    info.width = clamped_size(monitor.rect.left, monitor.rect.right);
    info.height = clamped_size(monitor.rect.top, monitor.rect.bottom);
    info.x = monitor.rect.left;
    info.y = monitor.rect.top;
    info.primary = monitor.primary;
    // `value_or(0)` makes a missing rate compare as 0, so `*refresh_hz` is only read when a value
    // above 1 is present.
    info.refresh_hz = refresh_hz.value_or(0) > 1 ? *refresh_hz : 0;
    return info;
}

}  // namespace nurvo::desktop
