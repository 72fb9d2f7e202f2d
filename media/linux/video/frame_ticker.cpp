/*
 * Paces the X11 capture thread on CLOCK_MONOTONIC with absolute deadlines. Each wait aims at a
 * tick on a fixed grid and moves to the next tick only when it is reached. A timeout sleeps only
 * up to its limit and leaves the pending tick in place for the next call.
 */
#include "media/linux/video/frame_ticker.h"

#include <algorithm>
#include <cerrno>

namespace nurvo::media {
namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;

// An interrupted sleep is retried with the same absolute deadline, so a signal neither shortens
// nor stretches the wait.
void sleep_until(std::int64_t deadline_ns) noexcept {
    timespec at{};
    at.tv_sec = static_cast<time_t>(deadline_ns / nanos_per_second);
    at.tv_nsec = static_cast<long>(deadline_ns % nanos_per_second);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

std::int64_t monotonic_nanos() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * nanos_per_second + now.tv_nsec;
}

// fps 0 is treated as 1. At 30 fps the interval is 1,000,000,000 / 30 = 33,333,333 ns, truncated.
FrameTicker::FrameTicker(std::uint32_t fps)
    : interval_ns_(nanos_per_second / std::max<std::uint32_t>(fps, 1)) {}

bool FrameTicker::wait(std::uint32_t timeout_ms) {
    const std::int64_t now = monotonic_nanos();
    // When far behind, the tick moves forward by whole intervals only: 100 ms late at 33,333,333
    // ns gives 3 intervals, so the tick lands about 1 ms in the past and fires once at once.
    if (next_ns_ == 0) {
        next_ns_ = now;  // the first tick is at once
    } else if (now - next_ns_ > interval_ns_) {
        // Far behind (a slow grab, a stalled server): back onto the grid, no burst of ticks.
        next_ns_ += (now - next_ns_) / interval_ns_ * interval_ns_;
    }
    const std::int64_t limit = now + std::int64_t{timeout_ms} * 1'000'000;
    // On timeout next_ns_ is unchanged, so the next call still aims at the same tick.
    if (next_ns_ > limit) {
        sleep_until(limit);
        return false;
    }
    sleep_until(next_ns_);
    next_ns_ += interval_ns_;
    return true;
}

}  // namespace nurvo::media
