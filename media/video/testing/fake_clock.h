/*
 * Time is one atomic count of microseconds, so reads from any thread need no lock; only the list
 * of sleeps is guarded by the mutex. Set and advance move the time without recording a sleep.
 */
#pragma once
// A capture clock for tests: it stands still until a test or a sleep moves it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/video/engine_clock.h"

namespace nurvo::video::testing {

class FakeClock final : public EngineClock {
  public:
    explicit FakeClock(std::int64_t start_us = 1'000'000) : now_(start_us) {}

    std::int64_t now_micros() override { return now_.load(std::memory_order_relaxed); }
    // The sleep is recorded first and then passes at once by advancing the clock, so a test can
    // check both the requested durations and the time that results.
    void sleep_micros(std::int64_t duration) override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(duration);
        }
        advance(duration);
    }

    void set(std::int64_t now_us) { now_.store(now_us, std::memory_order_relaxed); }
    void advance(std::int64_t duration_us) {
        now_.fetch_add(duration_us, std::memory_order_relaxed);
    }
    std::vector<std::int64_t> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

  private:
    std::atomic<std::int64_t> now_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> sleeps_;
};

}  // namespace nurvo::video::testing
