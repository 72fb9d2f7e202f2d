#pragma once
// Pure rules about windows and monitors, shared by both platforms.

#include <cstdint>
#include <optional>
#include <span>

#include "core/records/records.h"
#include "media/video/monitor_ref.h"

namespace nurvo::desktop {

// True when `window` contains the whole of `monitor` (a window larger than its monitor counts).
bool covers(const video::ScreenRect& window, const video::ScreenRect& monitor) noexcept;

// The monitor sharing the largest area with `window`; when it overlaps none, the one at the
// smallest distance (the first of equals). None for an empty list.
std::optional<std::size_t> nearest_monitor(const video::ScreenRect& window,
                                           std::span<const video::MonitorRef> monitors) noexcept;

// The record of a monitor: negative sizes become 0; a rate of 0 or 1 (the hardware default) or
// none (unreadable) becomes 0.
records::MonitorInfo monitor_info(const video::MonitorRef& monitor,
                                  std::optional<std::uint32_t> refresh_hz);

}  // namespace nurvo::desktop
