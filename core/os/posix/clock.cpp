#include "core/os/clock.h"

#include <ctime>

#include "core/support/time_conversions.h"

namespace nurvo::os {

std::uint64_t system_time_filetime_ticks() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return filetime_from_unix(now.tv_sec, now.tv_nsec);
}

}  // namespace nurvo::os
