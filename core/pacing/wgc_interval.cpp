#include "core/pacing/wgc_interval.h"

#include <algorithm>

namespace nurvo::pacing {
namespace {

constexpr std::uint64_t units_per_second = 10'000'000;  // 100-ns units
constexpr std::uint32_t max_known_refresh_hz = 10'000'000;

}  // namespace

std::uint64_t wgc_min_update_interval(std::uint32_t fps, std::optional<std::uint32_t> refresh_hz) {
    fps = std::max<std::uint32_t>(fps, 1);
    const std::uint64_t frame_period = units_per_second / fps;
    // Faster than one refresh per 100 ns would make the refresh period 0: treat it as unknown.
    if (!refresh_hz || *refresh_hz <= 1 || *refresh_hz > max_known_refresh_hz) {
        return frame_period * 9 / 10;
    }
    const auto refresh_period = static_cast<std::int64_t>(units_per_second / *refresh_hz);
    const std::int64_t budget = static_cast<std::int64_t>(frame_period) - 10'000;  // less 1 ms
    const std::int64_t periods = std::max<std::int64_t>(budget / refresh_period, 1);
    return static_cast<std::uint64_t>(refresh_period * periods - refresh_period / 2);
}

}  // namespace nurvo::pacing
