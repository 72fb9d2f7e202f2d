#pragma once
// The frame grid of the X11 capture thread: ticks at a fixed rate on absolute CLOCK_MONOTONIC
// deadlines, so sleeping never adds drift. A tick missed by more than one interval is skipped,
// not caught up.

#include <cstdint>
#include <ctime>

namespace nurvo::media {

class FrameTicker {
  public:
    explicit FrameTicker(std::uint32_t fps);

    // Sleeps until the next tick, but at most `timeout_ms`: true when the tick came.
    bool wait(std::uint32_t timeout_ms);

  private:
    std::int64_t interval_ns_;
    std::int64_t next_ns_ = 0;  // 0 before the first tick
};

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t monotonic_nanos() noexcept;

}  // namespace nurvo::media
