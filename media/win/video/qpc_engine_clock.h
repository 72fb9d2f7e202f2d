#pragma once
// The engines' clock on Windows: the performance counter, and Sleep.

#include <windows.h>

#include "media/video/engine_clock.h"
#include "media/win/clock.h"

namespace nurvo::video {

class QpcEngineClock final : public EngineClock {
  public:
    std::int64_t now_micros() override {
        return static_cast<std::int64_t>(win::performance_counter_micros());
    }
    void sleep_micros(std::int64_t duration) override {
        ::Sleep(static_cast<DWORD>(duration > 0 ? (duration + 999) / 1000 : 0));
    }
};

}  // namespace nurvo::video
