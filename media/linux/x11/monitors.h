#pragma once
// The X server's monitors, as XRandR 1.5 lists them.

#include <cstdint>
#include <optional>
#include <vector>

#include "media/linux/x11/connection.h"
#include "media/video/monitor_ref.h"

namespace nurvo::video {

struct ListedMonitor {
    MonitorRef monitor;                       // the XRandR monitor name as its device name
    std::optional<std::uint32_t> refresh_hz;  // none when its mode has no clock or is unreadable
};

// The active monitors in the server's order; with `with_rates`, each one's current rate too.
// When no output is marked primary the first monitor counts as the primary one. Empty without
// XRandR.
std::vector<ListedMonitor> list_monitors(x11::Connection& connection, bool with_rates);

// A mode's rate: dot clock ÷ (htotal × vtotal), ×2 interlaced, ÷2 double-scanned, rounded;
// none without a clock or totals.
std::optional<std::uint32_t> mode_rate_hz(std::uint32_t dot_clock, std::uint16_t htotal,
                                          std::uint16_t vtotal, std::uint32_t mode_flags);

}  // namespace nurvo::video
