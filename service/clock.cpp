/*
 * Implements the steady and manual clocks. ManualClock keeps its time, counters and free flag
 * under one mutex. Every change notifies the condition variable, and a sleeper wakes once the time
 * reaches its end or run_freely has been called.
 */
#include "service/clock.h"

#include <algorithm>
#include <thread>

namespace nurvo::service {

std::uint64_t SteadyClock::now_us() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void SteadyClock::sleep_for(std::chrono::microseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::uint64_t ManualClock::now_us() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleep_for(std::chrono::microseconds duration) {
    std::unique_lock lock(mutex_);
    // The end is fixed when the sleep begins: at 1,000,000 µs, a 500 µs sleep waits until the time
    // is at least 1,000,500, even if set moves the time back in between.
    const std::uint64_t until = now_ + static_cast<std::uint64_t>(duration.count());
    ++sleepers_;
    ++sleeps_begun_;
    moved_.notify_all();
    moved_.wait(lock, [&] { return free_ || now_ >= until; });
    --sleepers_;
    // A sleep released by run_freely moves the time forward to its end; max never moves it back
    // when the time is already past that end.
    now_ = std::max(now_, until);
}

void ManualClock::run_freely() {
    {
        std::lock_guard lock(mutex_);
        free_ = true;
    }
    moved_.notify_all();
}

void ManualClock::advance(std::chrono::microseconds duration) {
    {
        std::lock_guard lock(mutex_);
        now_ += static_cast<std::uint64_t>(duration.count());
    }
    moved_.notify_all();
}

void ManualClock::set(std::uint64_t now_us) {
    {
        std::lock_guard lock(mutex_);
        now_ = now_us;
    }
    moved_.notify_all();
}

int ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

std::uint64_t ManualClock::sleeps_begun() const {
    std::lock_guard lock(mutex_);
    return sleeps_begun_;
}

std::shared_ptr<Clock> steady_clock() {
    return std::make_shared<SteadyClock>();
}

}  // namespace nurvo::service
