/*
 * Reads the POSIX clocks: wall time converted to FILETIME ticks, and time since boot in whole
 * milliseconds.
 */
#include "core/os/clock.h"

#include <ctime>

#include "core/support/time_conversions.h"

namespace nurvo::os {

std::uint64_t system_time_filetime_ticks() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return filetime_from_unix(now.tv_sec, now.tv_nsec);
}

std::uint64_t milliseconds_since_boot() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // For example, 3 s and 2'500'000 ns give 3002; any part below a millisecond is dropped.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace nurvo::os
