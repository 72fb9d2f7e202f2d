/*
 * Chooses the minimum update interval for a Windows.Graphics.Capture session from the capture rate
 * setting, and words the log lines that report the choice. "system" gives no interval, "doubled"
 * halves the frame interval here, and "target" hands the decision to the pacing rule along with
 * the monitor's refresh rate.
 */
#include "media/video/update_interval.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/pacing/wgc_interval.h"

namespace nurvo::video {

std::optional<std::uint64_t> min_update_interval(config::CaptureRate rate, std::uint32_t fps,
                                                 std::optional<std::uint32_t> refresh_hz) {
    switch (rate) {
        case config::CaptureRate::system:
            return std::nullopt;
        case config::CaptureRate::doubled:
            // The result is in 100-ns units and each division truncates. For 60 fps: 10'000'000 /
            // 60 = 166'666, then / 2 = 83'333, which is about 8.3 ms. The max with 1 makes fps 0
            // count as 1 fps, giving 5'000'000.
            return std::uint64_t{10'000'000} / std::max(fps, 1u) / 2;
        case config::CaptureRate::target:
            break;
    }
    // Only the target case gets here, by breaking out of the switch.
    return pacing::wgc_min_update_interval(fps, refresh_hz);
}

std::string default_interval_line() {
    return "WGC min update interval: Windows default (video.capture_rate = system)";
}

std::string interval_set_line(std::uint64_t interval_100ns, config::CaptureRate rate,
                              std::optional<std::uint32_t> refresh_hz) {
    // The floor of 1 keeps the fps figure from dividing by zero. For 83'333 the line reads 8.3 ms
    // and up to 120 fps.
    const double interval = static_cast<double>(std::max<std::uint64_t>(interval_100ns, 1));
    const std::string monitor = refresh_hz ? fmt::format("{} Hz", *refresh_hz) : "? Hz";
    return fmt::format(
        "WGC min update interval {:.1f} ms (up to {:.0f} fps, video.capture_rate = {}, monitor {})",
        interval / 10'000.0, 10'000'000.0 / interval,
        rate == config::CaptureRate::doubled ? "Double" : "Target", monitor);
}

std::string interval_unavailable_line(std::string_view error) {
    return fmt::format(
        "WGC min update interval not available (Windows 11 24H2+): capture may stop near 60 fps "
        "({})",
        error);
}

}  // namespace nurvo::video
