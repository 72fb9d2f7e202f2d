/*
 * Time advances only through sleep_for, which applies at most one due stall, moves the clock, and
 * then runs callbacks that have come due. Scripting and sleeping share the lists under one mutex.
 */
#include "media/audio/testing/synthetic_clock.h"

#include <thread>

namespace nurvo::audio::testing {

void SyntheticClock::stall_at(std::int64_t at_us, std::chrono::microseconds duration) {
    std::lock_guard lock(mutex_);
    stalls_.push_back({at_us, duration});
}

void SyntheticClock::call_at(std::int64_t at_us, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    calls_.push_back({at_us, std::move(action)});
}

void SyntheticClock::sleep_for(std::chrono::microseconds duration) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        for (auto stall = stalls_.begin(); stall != stalls_.end(); ++stall) {
            // Checked before advancing, so a stall applies to a sleep that starts at or after its
            // time. Erasing the stall makes it apply only once.
            if (now_us() >= stall->at_us) {
                duration = stall->duration;
                stalls_.erase(stall);
                break;
            }
        }
        advance(duration);
        // Due actions are moved out under the lock and run after it is released and after the real
        // sleep, so an action can call stall_at or call_at without deadlocking on the mutex.
        for (auto call = calls_.begin(); call != calls_.end();) {
            if (now_us() >= call->at_us) {
                due.push_back(std::move(call->action));
                call = calls_.erase(call);
            } else {
                ++call;
            }
        }
    }
    if (real_sleep_.count() > 0) {
        std::this_thread::sleep_for(real_sleep_);
    }
    for (auto& action : due) {
        action();
    }
}

}  // namespace nurvo::audio::testing
