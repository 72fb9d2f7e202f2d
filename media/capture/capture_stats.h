#pragma once
// The counters of one capture run. The capture side adds, raises maximums and stamps times; the
// encode loop takes and zeroes them for its reports. Every update is a single atomic operation,
// so an increment racing with a report lands in that report or the next, never nowhere.

#include <atomic>
#include <cstdint>

namespace nurvo::media {

class AtomicCounter {
  public:
    AtomicCounter() noexcept = default;
    AtomicCounter(const AtomicCounter&) = delete;
    AtomicCounter& operator=(const AtomicCounter&) = delete;
    AtomicCounter(AtomicCounter&&) = delete;
    AtomicCounter& operator=(AtomicCounter&&) = delete;
    ~AtomicCounter() = default;

    void add(std::uint64_t amount) noexcept { value_.fetch_add(amount, std::memory_order_relaxed); }

    // Keeps the larger of the current value and `candidate`.
    void raise_to(std::uint64_t candidate) noexcept {
        std::uint64_t current = value_.load(std::memory_order_relaxed);
        while (current < candidate &&
               !value_.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
        }
    }

    // Stores `value` and returns the value it replaced.
    std::uint64_t replace(std::uint64_t value) noexcept {
        return value_.exchange(value, std::memory_order_relaxed);
    }

    // Returns the value and leaves 0 in its place.
    std::uint64_t take() noexcept { return replace(0); }

    std::uint64_t load() const noexcept { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> value_{0};
};

// Captured frames dropped because the frame channel was full. It only grows.
class QueueFullCounter {
  public:
    void record_drop() noexcept { count_.add(1); }
    std::uint64_t value() const noexcept { return count_.load(); }

  private:
    AtomicCounter count_;
};

// Thirteen counters, all 0 at the start.
struct CaptureStats {
    AtomicCounter captured;  // frames offered by the backend and paced
    AtomicCounter kept;      // frames the pacing accepted
    // Written by the encode loop.
    AtomicCounter encoded;
    AtomicCounter encoded_bytes;
    AtomicCounter repeated;
    AtomicCounter late;
    AtomicCounter latency_sum_us;
    AtomicCounter latency_max_us;
    // Written by the capture backend.
    AtomicCounter longest_gap_us;  // longest gap between captured frames
    AtomicCounter gaps_over_50ms;
    AtomicCounter longest_conversion_us;
    AtomicCounter last_capture_time;  // 100-nanosecond units of the capture clock
    // Written by the capture backend, never taken by a report: the capture time (100 ns) of the
    // newest picture offered to the encode loop.
    AtomicCounter newest_offered_time;
};

}  // namespace nurvo::media
