#pragma once
// The minimum update interval asked of a Windows.Graphics.Capture session.

#include <cstdint>
#include <optional>

namespace nurvo::pacing {

// In 100-nanosecond units, for a target of `fps` frames per second (0 counts as 1). With the
// monitor's refresh rate known (2 to 10,000,000 Hz; anything else counts as unknown): as many
// whole refresh periods as fit into the frame period less 1 ms, minus half a refresh period.
// Otherwise 90 % of the frame period.
std::uint64_t wgc_min_update_interval(std::uint32_t fps, std::optional<std::uint32_t> refresh_hz);

}  // namespace nurvo::pacing
