/*
 * Reads the system clock as 64-bit FILETIME ticks, and the milliseconds since boot.
 */
#include "core/os/clock.h"

#include <windows.h>

namespace nurvo::os {

std::uint64_t system_time_filetime_ticks() noexcept {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    // The high half is shifted up 32 bits and the low half is or-ed in.
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint64_t milliseconds_since_boot() noexcept {
    return ::GetTickCount64();
}

}  // namespace nurvo::os
