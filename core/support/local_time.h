#pragma once
// The local wall-clock time as the system gives it. Clip and session file names are built from
// it. A default value is 1970-01-01 00:00:00.000, a real date.

#include <cstdint>

namespace nurvo {

struct LocalTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;         // 1 to 12
    std::uint8_t day = 1;           // 1 to 31
    std::uint8_t hour = 0;          // 0 to 23
    std::uint8_t minute = 0;        // 0 to 59
    std::uint8_t second = 0;        // 0 to 59 (60 for a leap second where the system reports one)
    std::uint16_t millisecond = 0;  // 0 to 999

    bool operator==(const LocalTime&) const = default;
};

}  // namespace nurvo
