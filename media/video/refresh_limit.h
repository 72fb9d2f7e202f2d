#pragma once
// Holding the planned frame rate to what the monitor shows: a plan faster than the refresh rate
// is cut to it, keeping the keyframe interval in seconds.

#include <cstdint>
#include <optional>
#include <string>

#include "core/gpu/encoder_plan.h"

namespace nurvo::video {

// The refresh rate as the display mode reports it counts as known from 2 Hz up.
std::optional<std::uint32_t> known_refresh(std::optional<std::uint32_t> display_frequency) noexcept;

// Lowers `plan`'s fps and GOP to a known refresh rate the plan exceeds by more than 1 Hz, and
// returns the note that says so ("50 Hz monitor: 50 fps instead of 60").
std::optional<std::string> limit_to_refresh(gpu::EncoderPlan& plan,
                                            std::optional<std::uint32_t> refresh_hz);

}  // namespace nurvo::video
