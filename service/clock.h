#pragma once
// The service's monotonic clock: microseconds and sleeping. The daemon holds one; tests hand it
// a manual clock so that seconds of waiting take none.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace nurvo::service {

class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds since some fixed moment; never goes back (a manual clock may be set back).
    virtual std::uint64_t now_us() const = 0;
    virtual void sleep_for(std::chrono::microseconds duration) = 0;

  protected:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
};

// The system's steady clock and an ordinary sleep.
class SteadyClock final : public Clock {
  public:
    std::uint64_t now_us() const override;
    void sleep_for(std::chrono::microseconds duration) override;
};

// Time moves only when a test says so. A sleep returns once the time has been moved to its end.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::uint64_t start_us = 1'000'000) : now_(start_us) {}

    std::uint64_t now_us() const override;
    void sleep_for(std::chrono::microseconds duration) override;

    void advance(std::chrono::microseconds duration);
    void set(std::uint64_t now_us);  // also backwards
    // From now on every sleep, waiting or to come, returns at once (moving the time to its
    // end), so that threads of a finished test can run to their end.
    void run_freely();
    // How many sleeps are waiting now, and how many have begun in all.
    int sleepers() const;
    std::uint64_t sleeps_begun() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    std::uint64_t now_;
    int sleepers_ = 0;
    std::uint64_t sleeps_begun_ = 0;
    bool free_ = false;
};

std::shared_ptr<Clock> steady_clock();

}  // namespace nurvo::service
