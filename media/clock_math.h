#pragma once
// Conversions of the capture clock's readings.

#include <cstdint>

#include "core/support/ticks.h"

namespace nurvo::media {

// A performance-counter reading in microseconds: counter × 1,000,000 / frequency, formed in
// 128-bit arithmetic so it cannot overflow, truncated toward zero and kept to 64 bits. A
// frequency of 0 gives 0.
constexpr std::uint64_t counter_to_micros(std::int64_t counter, std::int64_t frequency) noexcept {
    if (frequency == 0) {
        return 0;
    }
    const int128 micros = static_cast<int128>(counter) * 1'000'000 / frequency;
    return static_cast<std::uint64_t>(micros);
}

// A performance-counter reading in 100-nanosecond units, formed the same way: counter ×
// 10,000,000 / frequency in 128 bits, truncated; 0 for a frequency of 0.
constexpr std::int64_t counter_to_100ns(std::int64_t counter, std::int64_t frequency) noexcept {
    if (frequency == 0) {
        return 0;
    }
    const int128 ticks = static_cast<int128>(counter) * 10'000'000 / frequency;
    return static_cast<std::int64_t>(ticks);
}

}  // namespace nurvo::media
