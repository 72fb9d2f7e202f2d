/*
 * Decides which frames to keep so that accepted ones stay on a fixed grid. The first frame offered
 * sets the grid. Each accepted frame moves the due point to the grid point after the one nearest
 * to it.
 */
#include "core/pacing/frame_pacer.h"

#include <algorithm>

#include "core/support/ticks.h"

namespace nurvo::pacing {
namespace {

// Division rounding towards minus infinity; divisor > 0.
int128 floor_div(int128 dividend, int128 divisor) noexcept {
    // Built-in division truncates towards zero, so a negative dividend with a remainder is stepped
    // down once: -7 / 2 gives -3, then -4.
    int128 quotient = dividend / divisor;
    if (dividend % divisor != 0 && dividend < 0) {
        --quotient;
    }
    return quotient;
}

}  // namespace

FramePacer::FramePacer(std::int64_t interval, std::int64_t tolerance) noexcept
    : interval_(std::max<std::int64_t>(interval, 1)), tolerance_(tolerance) {}

bool FramePacer::accept(std::int64_t t) noexcept {
    ++offered_;
    if (!first_seen_) {
        first_seen_ = t;
    }
    if (due_) {
        // A frame more than the tolerance before its due point is dropped. The sum is done in
        // int128, so subtracting the tolerance cannot overflow.
        if (int128{t} < int128{*due_} - tolerance_) {
            return false;
        }
        // A frame under a third of an interval after the last accepted one is also dropped, so a
        // late frame and the next one are not both taken.
        if (last_accepted_ && int128{t} - *last_accepted_ < interval_ / 3) {
            return false;
        }
    }
    const std::int64_t base = due_.value_or(t);
    last_accepted_ = t;
    // Whole intervals from the grid point to t, to the nearest.
    const int128 k = floor_div(int128{t} - base + interval_ / 2, interval_);
    // Interval 100, due 100, t 240: k = floor(190 / 100) = 1, so the new due point is 300.
    due_ = saturate_i64(base + int128{interval_} * (k + 1));
    ++accepted_;
    return true;
}

}  // namespace nurvo::pacing
