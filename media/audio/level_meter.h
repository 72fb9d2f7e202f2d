#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nurvo::mix {

// Running level of a stream of samples. The sum is kept in double so that ten seconds of
// 48 kHz stereo keep their precision.
struct LevelMeter {
    double sum_of_squares = 0.0;
    std::uint64_t sample_count = 0;
    float peak = 0.0f;  // largest absolute sample value

    void take(float left, float right) noexcept {
        sum_of_squares += static_cast<double>(left) * left + static_cast<double>(right) * right;
        sample_count += 2;
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
    }

    void reset() noexcept { *this = LevelMeter{}; }
};

}  // namespace nurvo::mix
