/*
 * Checks LogLimiter with a one-second spacing against a fixed timeline. A call at 0 ms passes, the
 * calls up to 999 ms are held back, and 1000 ms passes again. After that, 2100 ms passes and 2200
 * ms does not.
 */
#include "ipc/log_limiter.h"

#include <gtest/gtest.h>

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;

TEST(LogLimiter, LetsOneMessageThroughPerSecond) {
    LogLimiter limiter(1s);
    // allow() takes the time point as an argument, so the test counts from the clock's epoch and
    // never waits.
    const LogLimiter::Clock::time_point start{};
    struct Step {
        std::chrono::milliseconds at;
        bool allowed;
    };
    const Step steps[] = {{0ms, true},     {100ms, false}, {999ms, false},  {1000ms, true},
                          {1500ms, false}, {2100ms, true}, {2200ms, false}, {5000ms, true}};
    for (const auto& step : steps) {
        EXPECT_EQ(limiter.allow(start + step.at), step.allowed) << step.at.count();
    }
}

}  // namespace
}  // namespace nurvo::ipc
