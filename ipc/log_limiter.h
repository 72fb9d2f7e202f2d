#pragma once
#include <chrono>

namespace nurvo::ipc {

// Lets a repeated message through at most once per interval.
class LogLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LogLimiter(Clock::duration interval) noexcept : interval_(interval) {}

    bool allow(Clock::time_point now) noexcept {
        if (allowed_before_ && now - last_ < interval_) {
            return false;
        }
        allowed_before_ = true;
        last_ = now;
        return true;
    }

  private:
    Clock::duration interval_;
    bool allowed_before_ = false;
    Clock::time_point last_{};
};

}  // namespace nurvo::ipc
