#include "media/clock_math.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace nurvo::media {
namespace {

TEST(CounterToMicros, MultipliesWideAndTruncates) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t counter;
        std::int64_t frequency;
        std::uint64_t micros;
    };
    const Case cases[] = {
        {0, 10'000'000, 0},
        {10'000'000, 10'000'000, 1'000'000},
        {15, 10'000'000, 1},                // 1.5 µs truncates
        {19, 10'000'000, 1},                // 1.9 µs truncates too
        {3'579'545, 3'579'545, 1'000'000},  // the old ACPI timer rate
        {1, 3, 333'333},
        // 2^63 − 1 ticks: the product needs more than 64 bits.
        {max, 10'000'000, 922'337'203'685'477'580ULL},
        {max, 1'000'000, static_cast<std::uint64_t>(max)},
        {12345, 0, 0},  // no frequency
    };
    for (const Case& c : cases) {
        EXPECT_EQ(counter_to_micros(c.counter, c.frequency), c.micros)
            << c.counter << " / " << c.frequency;
    }
}

}  // namespace
}  // namespace nurvo::media
