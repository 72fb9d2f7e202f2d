/*
 * Tests format_utc_ticks, which turns 100-nanosecond ticks since 1601 into a fixed-form UTC text.
 * It is checked against chosen times, the largest tick value and a sweep of every day checked by
 * std::chrono. utc_timestamp is checked only for its shape. ticks_of_unix_seconds lets each case
 * be written as Unix seconds.
 */
#include "core/crash/utc_timestamp.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace nurvo::crash {
namespace {

// A tick is 100 ns, so one second is ten million ticks.
constexpr std::uint64_t ticks_1601_to_1970 = 116'444'736'000'000'000ULL;
constexpr std::uint64_t ticks_per_second = 10'000'000ULL;

// The callers pass at most 253'402'300'800 seconds, about 2.65e18 ticks, which stays well inside
// 64 bits.
std::uint64_t ticks_of_unix_seconds(std::uint64_t seconds) {
    return ticks_1601_to_1970 + seconds * ticks_per_second;
}

TEST(UtcTimestamp, FormatsKnownTimes) {
    struct Case {
        std::uint64_t ticks;
        const char* expected;
    };
    const Case cases[] = {
        {ticks_1601_to_1970, "1970-01-01T00:00:00.000Z"},
        {0, "1970-01-01T00:00:00.000Z"},                       // before 1970 clamps
        {ticks_1601_to_1970 - 1, "1970-01-01T00:00:00.000Z"},  // one tick before 1970
        {ticks_of_unix_seconds(951'782'400), "2000-02-29T00:00:00.000Z"},
        {ticks_of_unix_seconds(1'700'000'000), "2023-11-14T22:13:20.000Z"},
        // 999.9999 ms after a second truncates to 999, never the next second.
        {ticks_of_unix_seconds(1'700'000'000) + 9'999'999, "2023-11-14T22:13:20.999Z"},
        {ticks_of_unix_seconds(1'700'000'000) + 10'000, "2023-11-14T22:13:20.001Z"},
        {ticks_of_unix_seconds(1'700'000'000) + 9'999, "2023-11-14T22:13:20.000Z"},
        {ticks_of_unix_seconds(253'402'300'799), "9999-12-31T23:59:59.000Z"},
        {ticks_of_unix_seconds(253'402'300'800), "10000-01-01T00:00:00.000Z"},
    };
    // Each mismatch is reported with its tick value, and the loop goes on, so one failing case
    // does not hide the others.
    for (const Case& c : cases) {
        EXPECT_EQ(format_utc_ticks(c.ticks), c.expected) << c.ticks;
    }
}

TEST(UtcTimestamp, LargestTickValueDoesNotOverflow) {
    // 2^64 - 1 ticks is 58,456 years after 1601: a five-digit year.
    EXPECT_EQ(format_utc_ticks(std::numeric_limits<std::uint64_t>::max()),
              "60056-05-28T05:36:10.955Z");
}

// Every day from 1970 through 9999 is compared, about 2.9 million of them. FAIL stops the test at
// the first mismatch, which keeps the output short.
TEST(UtcTimestamp, AgreesWithChronoForEveryDayFrom1970To9999) {
    using namespace std::chrono;
    const sys_days first = sys_days(year{1970} / January / 1);
    const sys_days last = sys_days(year{9999} / December / 31);
    // A time of day that moves with the day, so hours, minutes and seconds vary too.
    for (sys_days day = first; day <= last; day += days{1}) {
        const auto day_number = static_cast<std::uint64_t>(day.time_since_epoch().count());
        // Multiplying by a fixed factor and taking the remainder spreads the second of the day
        // over 0 to 86'399 from one day to the next.
        const std::uint64_t second_of_day = (day_number * 7'919) % 86'400;
        const std::uint64_t unix_seconds = day_number * 86'400 + second_of_day;
        const year_month_day date{day};
        const hh_mm_ss<seconds> time{seconds{second_of_day}};
        const std::string expected =
            fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000Z", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        time.hours().count(), time.minutes().count(), time.seconds().count());
        const std::string actual = format_utc_ticks(ticks_of_unix_seconds(unix_seconds));
        if (actual != expected) {
            FAIL() << "day " << day_number << ": " << actual << " != " << expected;
        }
    }
}

TEST(UtcTimestamp, CurrentTimeHasTheFixedForm) {
    const std::string text = utc_timestamp();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << text;
    // A plain string comparison works because the form is fixed-width and zero-padded.
    EXPECT_GE(text, "2024-01-01");
}

}  // namespace
}  // namespace nurvo::crash
