#pragma once
// The pause switch of a running export: set and cleared by the worker's control thread, read by
// the re-encode, which waits while it is set and goes on at once when it is cleared.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nurvo::exporter {

class PauseState {
  public:
    PauseState() = default;
    PauseState(const PauseState&) = delete;
    PauseState& operator=(const PauseState&) = delete;

    bool paused() const noexcept { return paused_.load(std::memory_order_relaxed); }

    // Stores the flag and wakes a waiter.
    void set(bool paused) {
        {
            const std::lock_guard lock(mutex_);
            paused_.store(paused, std::memory_order_relaxed);
        }
        changed_.notify_all();
    }

    // Waits at most `step` while the flag is set; returns at once when it is clear or cleared.
    void wait_step(std::chrono::milliseconds step) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, step, [this] { return !paused(); });
    }

  private:
    std::atomic<bool> paused_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// The worker process's one pause switch (the in-process export passes a state of its own that
// nothing sets).
PauseState& worker_pause_state() noexcept;

}  // namespace nurvo::exporter
