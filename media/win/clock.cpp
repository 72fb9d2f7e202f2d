/*
 * Reads the performance counter and frequency fresh on each call and lets counter_to_micros turn
 * them into microseconds; a failed read passes 0 onward. Also copies the local wall-clock time
 * into a LocalTime.
 */
#include "media/win/clock.h"

#include "media/clock_math.h"

namespace nurvo::win {

std::uint64_t performance_counter_micros() noexcept {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    if (!::QueryPerformanceCounter(&counter)) {
        counter.QuadPart = 0;
    }
    if (!::QueryPerformanceFrequency(&frequency)) {
        frequency.QuadPart = 0;
    }
    return media::counter_to_micros(counter.QuadPart, frequency.QuadPart);
}

LocalTime local_time_from(const SYSTEMTIME& time) noexcept {
    // The narrowing casts hold because SYSTEMTIME keeps month, day, hour, minute and second in
    // small ranges such as 1 to 12 and 0 to 59.
    return LocalTime{
        .year = time.wYear,
        .month = static_cast<std::uint8_t>(time.wMonth),
        .day = static_cast<std::uint8_t>(time.wDay),
        .hour = static_cast<std::uint8_t>(time.wHour),
        .minute = static_cast<std::uint8_t>(time.wMinute),
        .second = static_cast<std::uint8_t>(time.wSecond),
        .millisecond = time.wMilliseconds,
    };
}

LocalTime current_local_time() noexcept {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return local_time_from(now);
}

}  // namespace nurvo::win
