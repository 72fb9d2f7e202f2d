#pragma once
// Converting microseconds on the packet clock to ticks of a media timescale: a 128-bit product,
// rounded to the nearest tick with halves away from zero.

#include <cstdint>
#include <limits>

#include "core/support/int128.h"

namespace nurvo {

// round(value × numerator / denominator), halves away from zero; denominator > 0.
constexpr int128 scale_rounded(int128 value, int128 numerator, int128 denominator) noexcept {
    const int128 product = value * numerator;
    const int128 half = denominator / 2;
    return product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
}

// Clamps a wide value into the signed 64-bit range.
constexpr std::int64_t saturate_i64(int128 value) noexcept {
    if (value > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// `duration_us` in ticks of `rate_hz`, rounded; saturates at the 64-bit range.
constexpr std::int64_t ticks_from_us(std::int64_t duration_us, std::uint32_t rate_hz) noexcept {
    return saturate_i64(scale_rounded(duration_us, rate_hz, 1'000'000));
}

}  // namespace nurvo
