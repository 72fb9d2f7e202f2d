#pragma once
// The engines' clock on Linux: CLOCK_MONOTONIC, the capture clock of the platform.

#include <chrono>
#include <thread>

#include "media/linux/clock.h"
#include "media/video/engine_clock.h"

namespace nurvo::media {

class MonotonicEngineClock final : public video::EngineClock {
  public:
    std::int64_t now_micros() override { return static_cast<std::int64_t>(monotonic_micros()); }
    void sleep_micros(std::int64_t duration) override {
        std::this_thread::sleep_for(std::chrono::microseconds(duration));
    }
};

}  // namespace nurvo::media
