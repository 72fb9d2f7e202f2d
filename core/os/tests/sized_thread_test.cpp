// A thread with a stack of a chosen size: the work runs there, deep enough to need it, and the
// caller waits; a stack the system cannot give fails before any work.
#include <cstdint>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/os/sized_thread.h"

namespace nurvo::os {
namespace {

constexpr std::size_t frame_bytes = 64 * 1024;

// Touches `depth` frames of 64 KiB each; volatile so that no frame is optimised away.
std::uint64_t deep(int depth) {
    volatile unsigned char frame[frame_bytes];
    frame[0] = static_cast<unsigned char>(depth);
    frame[frame_bytes - 1] = static_cast<unsigned char>(depth);
    const std::uint64_t below = depth > 1 ? deep(depth - 1) : 0;
    return below + frame[0] + frame[frame_bytes - 1];
}

TEST(SizedThread, RunsTheWorkOnAnotherThreadWithTheStackItAskedForAndWaits) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    std::uint64_t sum = 0;
    // 6.25 MiB of frames: more than a Windows thread's default 1 MiB, within 8 MiB.
    const Result<void> done = run_on_sized_thread(8 * 1024 * 1024, [&] {
        ran_on = std::this_thread::get_id();
        sum = deep(100);
    });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_NE(ran_on, caller);
    EXPECT_EQ(sum, 2 * (100 * 101 / 2));
}

TEST(SizedThread, AStackTheSystemCannotGiveFailsWithoutRunningTheWork) {
    bool ran = false;
    const Result<void> done =
        run_on_sized_thread(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().message.empty());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace nurvo::os
