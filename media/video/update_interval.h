#pragma once
// The minimum update interval a Windows.Graphics.Capture session is asked for, by the capture
// rate setting, and the lines that report it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/enums.h"

namespace nurvo::video {

// In 100-nanosecond units; none leaves the system's default (capture rate "system").
// "double": half the frame interval, so frames may come at twice the target rate; "target": the
// pacing rule for the target rate and the monitor's refresh rate.
std::optional<std::uint64_t> min_update_interval(config::CaptureRate rate, std::uint32_t fps,
                                                 std::optional<std::uint32_t> refresh_hz);

// "WGC min update interval: Windows default (video.capture_rate = system)".
std::string default_interval_line();
// "WGC min update interval 8.3 ms (up to 120 fps, video.capture_rate = Double, monitor ? Hz)".
std::string interval_set_line(std::uint64_t interval_100ns, config::CaptureRate rate,
                              std::optional<std::uint32_t> refresh_hz);
// The session refused the interval (older Windows).
std::string interval_unavailable_line(std::string_view error);

}  // namespace nurvo::video
