#pragma once
// The clock and sleeper the Discord client waits with, and its intervals: injected so that
// tests run minutes of the client's life in simulated time.

#include <chrono>
#include <cstdint>
#include <functional>

namespace nurvo::discord {

using namespace std::chrono_literals;
using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;
using Duration = MonotonicClock::duration;

struct Timing {
    std::function<MonotonicTime()> now;
    std::function<void(Duration)> sleep;
    // The wall clock in whole seconds since 1970 (0 before 1970): a game's start time.
    std::function<std::uint64_t()> unix_seconds;

    Duration poll_interval = 25ms;    // how often a waiting read or write asks again
    Duration command_timeout = 10s;   // the deadline of a handshake or a command
    Duration update_interval = 5s;    // the presence loop's step
    Duration refresh_interval = 60s;  // an unchanged activity is sent again after this
    Duration retry_interval = 30s;    // a failed attempt is retried after this
    Duration late_after = 15s;        // a game seen later than this after start is "late"

    // The steady clock, real sleeps and the system clock.
    static Timing real();
};

}  // namespace nurvo::discord
