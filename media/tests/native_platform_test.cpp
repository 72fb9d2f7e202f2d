/*
 * Checks the native platform's clock from two sides: readings taken on four threads at once must
 * never run backwards, and two separately made platform objects must report the same name and data
 * directory and read one shared clock. The threads publish their readings through a shared atomic
 * maximum, which is what lets one thread compare against another's.
 */
#include "media/native_platform.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nurvo::media {
namespace {

// Readings on several threads: each thread's readings never go back, and a reading taken after
// seeing another thread's reading is never earlier than it.
TEST(NativePlatform, NowMicrosNeverDecreasesAcrossThreads) {
    const std::shared_ptr<Platform> platform = make_native_platform();
    constexpr int thread_count = 4;
    constexpr int readings_per_thread = 20'000;
    std::atomic<std::uint64_t> latest{0};
    std::atomic<int> ready{0};
    std::atomic<int> backwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            // Each thread spins until all four have arrived, so their readings overlap in time and
            // cross-thread ordering is actually exercised.
            ++ready;
            while (ready.load() < thread_count) {
            }
            std::uint64_t own_last = 0;
            for (int i = 0; i < readings_per_thread; ++i) {
                // The published maximum is loaded before the clock is read, so any value seen here
                // was taken earlier and a correct clock can never return less.
                const std::uint64_t seen = latest.load();
                const std::uint64_t now = platform->now_micros();
                if (now < seen || now < own_last) {
                    ++backwards;
                }
                own_last = now;
                // Raises the shared maximum only upward; a failed compare_exchange_weak reloads
                // current, and the loop ends once another thread has already published a value at
                // least as large.
                std::uint64_t current = seen;
                while (current < now && !latest.compare_exchange_weak(current, now)) {
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(backwards.load(), 0);
    // A nonzero maximum shows that the clock produced real readings and that the loops ran.
    EXPECT_GT(latest.load(), 0u);
}

TEST(NativePlatform, SeveralObjectsWorkSideBySide) {
    const std::shared_ptr<Platform> service = make_native_platform();
    const std::shared_ptr<Platform> shell = make_native_platform();
    EXPECT_EQ(service->name(), shell->name());
    EXPECT_EQ(service->data_dir(), shell->data_dir());
    const std::uint64_t first = service->now_micros();
    const std::uint64_t second = shell->now_micros();
    EXPECT_LE(first, second) << "one clock, whichever object reads it";
    // The second object is expected to accept a clipboard copy with a default-constructed
    // argument.
    EXPECT_TRUE(shell->copy_file_to_clipboard({}).has_value());
}

}  // namespace
}  // namespace nurvo::media
