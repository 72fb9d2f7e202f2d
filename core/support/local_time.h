#pragma once
#include <cstdint>

namespace nurvo {

// The local wall-clock time as the system reports it. Clip and session file names are built
// from it.
struct LocalTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;   // 1 to 12
    std::uint8_t day = 1;     // 1 to 31
    std::uint8_t hour = 0;    // 0 to 23
    std::uint8_t minute = 0;  // 0 to 59
    std::uint8_t second = 0;  // 0 to 59
    std::uint16_t millisecond = 0;
};

}  // namespace nurvo
