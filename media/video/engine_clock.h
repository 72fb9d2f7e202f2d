#pragma once
// The capture clock and the sleeps of the video engines, injected so that tests run them on a
// clock of their own.

#include <cstdint>

namespace nurvo::video {

class EngineClock {
  public:
    virtual ~EngineClock() = default;
    // Microseconds of the capture clock (the packet time base).
    virtual std::int64_t now_micros() = 0;
    virtual void sleep_micros(std::int64_t duration) = 0;

  protected:
    EngineClock() = default;
    EngineClock(const EngineClock&) = default;
    EngineClock& operator=(const EngineClock&) = default;
    EngineClock(EngineClock&&) noexcept = default;
    EngineClock& operator=(EngineClock&&) noexcept = default;
};

}  // namespace nurvo::video
