/*
 * Reads the monotonic clock as whole microseconds for capture timing, and turns a real-time
 * instant into broken-down local calendar fields. current_local_time feeds the real-time clock
 * into local_time_at.
 */
#include "media/linux/clock.h"

#include <ctime>

namespace nurvo::media {

std::uint64_t monotonic_micros() noexcept {
    timespec now{};
    // A failed read yields 0 instead of a partial value, so callers get the zero instant.
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    // Nanoseconds are truncated, not rounded: 5 s and 1,999 ns give 5,000,001 µs.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
}

LocalTime local_time_at(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm fields{};
    // If the local conversion fails, UTC fields are used instead; only when both fail does the
    // default LocalTime come back.
    if (::localtime_r(&instant, &fields) == nullptr && ::gmtime_r(&instant, &fields) == nullptr) {
        return LocalTime{};
    }
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; nanoseconds 999,999,999 give
    // millisecond 999.
    return LocalTime{
        .year = fields.tm_year + 1900,
        .month = static_cast<std::uint8_t>(fields.tm_mon + 1),
        .day = static_cast<std::uint8_t>(fields.tm_mday),
        .hour = static_cast<std::uint8_t>(fields.tm_hour),
        .minute = static_cast<std::uint8_t>(fields.tm_min),
        .second = static_cast<std::uint8_t>(fields.tm_sec),
        .millisecond = static_cast<std::uint16_t>(nanoseconds / 1'000'000),
    };
}

LocalTime current_local_time() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return local_time_at(now.tv_sec, now.tv_nsec);
}

}  // namespace nurvo::media
