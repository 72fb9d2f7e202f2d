/*
 * Formats 100-nanosecond ticks since 1601 as a UTC time with milliseconds. Ticks become whole
 * seconds and truncated milliseconds since 1970, and the seconds split into a day count and a
 * second of the day. civil_from_days turns the day count into a calendar date. utc_timestamp
 * applies this to the OS clock's reading.
 */
#include "core/crash/utc_timestamp.h"

#include <fmt/format.h>

#include "core/os/clock.h"
#include "core/support/time_conversions.h"

namespace nurvo::crash {
namespace {

// The year is a signed 64-bit value so that years past 9999 print in full, such as 60056 for the
// largest tick value.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Howard Hinnant's days_from_civil inverse, for non-negative day counts since 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    // Integer division truncates toward zero, so these steps hold only for the non-negative day
    // counts that format_utc_ticks passes.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = z / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // mp counts months from March, as the month mapping above shows, so January and February
    // belong to the year after the one yoe counted, hence the extra one.
    const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string format_utc_ticks(std::uint64_t ticks_since_1601) {
    const std::uint64_t since_1970 = filetime_ticks_since_unix_epoch(ticks_since_1601);
    const std::uint64_t seconds = since_1970 / filetime_ticks_per_second;
    // Integer division truncates, so 9'999'999 leftover ticks give 999 ms and never carry into the
    // next second.
    const std::uint64_t milliseconds =
        (since_1970 % filetime_ticks_per_second) / filetime_ticks_per_millisecond;
    // This is the second of the day, 0 to 86'399, which is split below into hours, minutes and
    // seconds.
    const std::uint64_t rest = seconds % 86'400;
    const CivilDate date = civil_from_days(static_cast<std::int64_t>(seconds / 86'400));
    // {:04} pads the year to at least four digits but never cuts it, so year 10000 prints with
    // five.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month,
                       date.day, rest / 3'600, (rest % 3'600) / 60, rest % 60, milliseconds);
}

std::string utc_timestamp() {
    return format_utc_ticks(os::system_time_filetime_ticks());
}

}  // namespace nurvo::crash
