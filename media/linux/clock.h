#pragma once
// The capture clock (the monotonic clock) and the local wall-clock time on Linux.

#include <cstdint>

#include "core/support/local_time.h"

namespace nurvo::media {

// Microseconds of CLOCK_MONOTONIC.
std::uint64_t monotonic_micros() noexcept;

// The local time of an instant given as seconds and nanoseconds since 1970-01-01 00:00 UTC, in
// the process's time zone (TZ).
LocalTime local_time_at(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

LocalTime current_local_time() noexcept;

}  // namespace nurvo::media
