/*
 * Builds the production Timing from the steady clock, real thread sleeps and the system clock, and
 * keeps the default intervals.
 */
#include "shell/discord/timing.h"

#include <thread>

namespace nurvo::discord {

Timing Timing::real() {
    Timing timing;
    timing.now = [] { return MonotonicClock::now(); };
    timing.sleep = [](Duration span) { std::this_thread::sleep_for(span); };
    timing.unix_seconds = [] {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
        // A clock set before 1970 gives a negative count, which would wrap when cast to unsigned,
        // so it is clamped to 0.
        return seconds > 0 ? static_cast<std::uint64_t>(seconds) : std::uint64_t{0};
    };
    return timing;
}

}  // namespace nurvo::discord
