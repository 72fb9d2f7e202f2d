/*
 * Computes the encoder's output size from the captured size and an optional planned height, and
 * the rectangle the captured picture fills inside that output. Both work in doubles and then clamp
 * back to integers. Helper functions force even sizes and saturate out-of-range values.
 */
#include "media/video/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::video {
namespace {

// Clears the low bit, then lifts 0 and 1 to 2: 7 becomes 6 and 1 becomes 2.
std::uint32_t even_at_least_two(std::uint32_t value) noexcept {
    value &= ~1u;
    return value < 3 ? 2 : value;
}

std::int32_t truncate_to_i32(double value) noexcept {
    // The negated comparison also catches NaN, which maps to the minimum.
    if (!(value > static_cast<double>(std::numeric_limits<std::int32_t>::min()))) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

Size output_size(Size source, std::optional<std::uint32_t> planned_height) {
    // Zero sizes are lifted to 2 so that the aspect division below never divides by zero.
    const std::uint32_t h = std::max<std::uint32_t>(source.height, 2);
    const std::uint32_t w = std::max<std::uint32_t>(source.width, 2);
    std::uint32_t out_height = h;
    if (planned_height) {
        // 64-bit integer arithmetic: a planned height of 1080 gives a threshold of 1047, so a
        // source 1050 high becomes 1080 while one 1040 high stays 1040.
        const std::uint64_t threshold = std::uint64_t{97} * *planned_height / 100;
        out_height = h >= threshold ? *planned_height : h;
    }
    // Example: 1366×768 at height 768 gives 1366, and 16:9 at 768 is 1365.33; they are within 1 %,
    // so the width snaps to 1365.33, rounds to 1365 and is made even as 1364.
    double scaled = static_cast<double>(w) * out_height / h;
    const double sixteen_by_nine = 16.0 * out_height / 9.0;
    if (std::abs(scaled / sixteen_by_nine - 1.0) < 0.01) {
        scaled = sixteen_by_nine;
    }
    const double rounded = std::round(scaled);
    const std::uint32_t out_width =
        rounded <= 0.0 ? 0
        : rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
            ? std::numeric_limits<std::uint32_t>::max()
            : static_cast<std::uint32_t>(rounded);
    return Size{even_at_least_two(out_width), even_at_least_two(out_height)};
}

Rect letterbox(Size source, Size output) {
    const auto ow = static_cast<std::int64_t>(output.width);
    const auto oh = static_cast<std::int64_t>(output.height);
    const double sx = static_cast<double>(output.width) / std::max<std::uint32_t>(source.width, 1);
    const double sy =
        static_cast<double>(output.height) / std::max<std::uint32_t>(source.height, 1);
    // Scales within 1 % of each other fill the whole output: 1366×768 into 1364×768 gives scales
    // of 0.9985 and 1.
    if (std::abs(sx / sy - 1.0) < 0.01) {
        return Rect{0, 0, truncate_to_i32(static_cast<double>(ow)),
                    truncate_to_i32(static_cast<double>(oh))};
    }
    // Otherwise the smaller scale keeps the whole picture inside the output: 1280×1024 into
    // 1920×1080 uses 1080/1024 ≈ 1.0547, giving 1350×1080 with left at 285.
    const double s = std::min(sx, sy);
    const std::int64_t dw = truncate_to_i32(source.width * s);
    const std::int64_t dh = truncate_to_i32(source.height * s);
    const std::int64_t left = (ow - dw) / 2;
    const std::int64_t top = (oh - dh) / 2;
    return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                static_cast<std::int32_t>(left + dw), static_cast<std::int32_t>(top + dh)};
}

}  // namespace nurvo::video
