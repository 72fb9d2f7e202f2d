/*
 * Caps an encoder plan's frame rate at a known monitor refresh rate, and rescales its keyframe
 * interval to the same number of seconds.
 */
#include "media/video/refresh_limit.h"

#include <algorithm>

#include <fmt/format.h>

namespace nurvo::video {

std::optional<std::uint32_t> known_refresh(
    std::optional<std::uint32_t> display_frequency) noexcept {
    if (display_frequency && *display_frequency >= 2) {
        return display_frequency;
    }
    return std::nullopt;
}

std::optional<std::string> limit_to_refresh(gpu::EncoderPlan& plan,
                                            std::optional<std::uint32_t> refresh_hz) {
    const std::optional<std::uint32_t> refresh = known_refresh(refresh_hz);
    // Allows 1 Hz of slack: a 60 fps plan stays at 60 on a 59 Hz monitor but drops on a 50 Hz one.
    // The 64-bit sum cannot overflow at the largest refresh value.
    if (!refresh || std::uint64_t{plan.fps} <= std::uint64_t{*refresh} + 1) {
        return std::nullopt;
    }
    std::string note = fmt::format("{0} Hz monitor: {0} fps instead of {1}", *refresh, plan.fps);
    // GOP length in whole seconds, at least one, taken before fps changes: GOP 120 at 60 fps is 2
    // s, so at 50 Hz it becomes 100.
    const std::uint32_t seconds =
        std::max<std::uint32_t>(plan.gop_frames / std::max(plan.fps, 1u), 1);
    plan.gop_frames = seconds * *refresh;
    plan.fps = *refresh;
    return note;
}

}  // namespace nurvo::video
