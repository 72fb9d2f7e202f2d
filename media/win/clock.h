#pragma once
// The capture clock (the performance counter) and the local wall-clock time.

#include <windows.h>

#include <cstdint>

#include "core/support/local_time.h"

namespace nurvo::win {

// The performance counter in microseconds; a failed read counts as 0.
std::uint64_t performance_counter_micros() noexcept;

// The fields of a SYSTEMTIME; the day of the week is dropped.
LocalTime local_time_from(const SYSTEMTIME& time) noexcept;

LocalTime current_local_time() noexcept;

}  // namespace nurvo::win
