#pragma once
// Test support: a capture clock that moves only when the track sleeps, so ten seconds of audio
// run in a fraction of a second. Sleeping may be scripted to last longer (a stall) or to call
// back once the clock passes a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace nurvo::audio::testing {

class SyntheticClock {
  public:
    explicit SyntheticClock(std::int64_t start_us = 1'000'000'000) : now_us_(start_us) {}

    std::int64_t now_us() const noexcept { return now_us_.load(std::memory_order_relaxed); }
    void advance(std::chrono::microseconds duration) noexcept {
        now_us_.fetch_add(duration.count(), std::memory_order_relaxed);
    }

    // What the track's sleeper does: moves the clock by `duration`, or by the stall scripted
    // for the first sleep that starts at or after the stall's time; then runs due callbacks.
    void sleep_for(std::chrono::microseconds duration);

    // The first sleep starting at or after `at_us` lasts `duration` instead.
    void stall_at(std::int64_t at_us, std::chrono::microseconds duration);
    // `action` runs on the sleeping thread once the clock has reached `at_us`.
    void call_at(std::int64_t at_us, std::function<void()> action);
    // Each sleep also really sleeps this long, to let other threads run alongside.
    void set_real_sleep(std::chrono::microseconds duration) { real_sleep_ = duration; }

  private:
    struct Stall {
        std::int64_t at_us;
        std::chrono::microseconds duration;
    };
    struct Call {
        std::int64_t at_us;
        std::function<void()> action;
    };

    std::atomic<std::int64_t> now_us_;
    std::mutex mutex_;
    std::vector<Stall> stalls_;
    std::vector<Call> calls_;
    std::chrono::microseconds real_sleep_{0};
};

}  // namespace nurvo::audio::testing
