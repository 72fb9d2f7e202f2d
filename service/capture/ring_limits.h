#pragma once
// The replay ring's limits for some settings: its window and its byte budget.

#include <cstdint>

#include "core/config/config.h"

namespace nurvo::service::capture {

// The replay ring's limits for some settings, in 64-bit arithmetic.
struct RingLimits {
    std::uint64_t window_us = 0;
    std::uint32_t audio_tracks = 0;  // how many audio tracks the settings ask for
    std::uint64_t budget_bytes = 0;

    bool operator==(const RingLimits&) const = default;
};
RingLimits ring_limits(const config::Config& settings);

}  // namespace nurvo::service::capture
