#pragma once
// Windows file times (100-nanosecond ticks since 1601-01-01 00:00 UTC) and Unix times (since
// 1970-01-01 00:00 UTC). Every time here is at or after 1970: an earlier one becomes 0.

#include <cstdint>

namespace nurvo {

inline constexpr std::uint64_t filetime_ticks_per_second = 10'000'000;
inline constexpr std::uint64_t filetime_ticks_per_millisecond = 10'000;
// The file time of 1970-01-01 00:00 UTC: the ticks between the two epochs.
inline constexpr std::uint64_t unix_epoch_filetime = 116'444'736'000'000'000;

// Ticks since 1970-01-01 00:00 UTC; 0 for a file time before it.
constexpr std::uint64_t filetime_ticks_since_unix_epoch(std::uint64_t filetime) noexcept {
    return filetime > unix_epoch_filetime ? filetime - unix_epoch_filetime : 0;
}

// Whole Unix seconds, the fraction dropped; 0 at or before 1970-01-01 00:00:00 UTC.
constexpr std::int64_t unix_seconds_from_filetime(std::uint64_t filetime) noexcept {
    return static_cast<std::int64_t>(filetime_ticks_since_unix_epoch(filetime) /
                                     filetime_ticks_per_second);
}

// Whole Unix milliseconds, the fraction dropped; 0 at or before 1970-01-01 00:00:00 UTC.
constexpr std::int64_t unix_ms_from_filetime(std::uint64_t filetime) noexcept {
    return static_cast<std::int64_t>(filetime_ticks_since_unix_epoch(filetime) /
                                     filetime_ticks_per_millisecond);
}

// A Unix time given as seconds and nanoseconds (0 to 999,999,999) as a file time, the
// nanoseconds cut to whole ticks; 0 before 1970.
constexpr std::uint64_t filetime_from_unix(std::int64_t seconds,
                                           std::int64_t nanoseconds) noexcept {
    if (seconds < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(seconds) * filetime_ticks_per_second +
           static_cast<std::uint64_t>(nanoseconds) / 100 + unix_epoch_filetime;
}

}  // namespace nurvo
