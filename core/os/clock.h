#pragma once
#include <cstdint>

namespace nurvo::os {

// The current system time in 100-nanosecond ticks since 1601-01-01 00:00 UTC, at the finest
// resolution the system offers.
std::uint64_t system_time_filetime_ticks() noexcept;

// Milliseconds since the machine started, time asleep included.
std::uint64_t milliseconds_since_boot() noexcept;

}  // namespace nurvo::os
