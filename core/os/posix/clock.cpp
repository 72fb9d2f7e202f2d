#include "core/os/clock.h"

#include <ctime>

namespace nurvo::os {

std::uint64_t system_time_filetime_ticks() noexcept {
    constexpr std::uint64_t ticks_1601_to_1970 = 116'444'736'000'000'000ULL;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 10'000'000ULL +
           static_cast<std::uint64_t>(now.tv_nsec) / 100 + ticks_1601_to_1970;
}

}  // namespace nurvo::os
