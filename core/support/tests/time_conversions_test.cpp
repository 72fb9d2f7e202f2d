/*
 * Checks conversions between file times, counted in 100-nanosecond units, and Unix seconds,
 * milliseconds and nanoseconds. Sub-unit remainders are cut toward the earlier time. Times before
 * 1970 clamp rather than go negative.
 */
#include "core/support/time_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace nurvo {
namespace {

constexpr std::uint64_t epoch = 116444736000000000ULL;  // 1970-01-01 as a file time

TEST(TimeConversions, FileTimeToUnixSecondsAndMilliseconds) {
    struct Case {
        std::uint64_t filetime;
        std::int64_t seconds;
        std::int64_t milliseconds;
    };
    // One millisecond is 10'000 units and one second is 10'000'000, so epoch + 9999 is still 0 ms.
    // epoch - 1 clamps to 0.
    const Case cases[] = {
        {0, 0, 0},
        {epoch - 1, 0, 0},
        {epoch, 0, 0},
        {epoch + 9999, 0, 0},
        {epoch + 10000, 0, 1},
        {epoch + 9999999, 0, 999},
        {epoch + 10000000, 1, 1000},
        {epoch + 19999999, 1, 1999},
        // 2026-03-07 21:05:09 UTC
        {epoch + 1772917509ULL * 10000000ULL + 5, 1772917509, 1772917509000},
        {UINT64_MAX, static_cast<std::int64_t>((UINT64_MAX - epoch) / 10000000ULL),
         static_cast<std::int64_t>((UINT64_MAX - epoch) / 10000ULL)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unix_seconds_from_filetime(c.filetime), c.seconds) << c.filetime;
        EXPECT_EQ(unix_ms_from_filetime(c.filetime), c.milliseconds) << c.filetime;
    }
}

TEST(TimeConversions, UnixTimeToFileTime) {
    EXPECT_EQ(filetime_from_unix(0, 0), epoch);
    // 99 ns is under one 100-ns unit, so only the second's 10'000'000 units remain.
    EXPECT_EQ(filetime_from_unix(1, 99), epoch + 10000000);  // under one tick is cut
    EXPECT_EQ(filetime_from_unix(1, 999'999'999), epoch + 19999999);
    EXPECT_EQ(filetime_from_unix(1772917509, 500), epoch + 1772917509ULL * 10000000ULL + 5);
    EXPECT_EQ(filetime_from_unix(-1, 0), 0u) << "before 1970";
}

}  // namespace
}  // namespace nurvo
