#pragma once
// The capture tuning of the process: the GPU priority and the capture rate the settings ask for.
// The service sets it before each video source is made; the capture reads it when it starts.

#include "core/config/enums.h"

namespace nurvo::video {

struct CaptureTuning {
    config::GpuPriority gpu_priority = config::GpuPriority::normal;
    config::CaptureRate capture_rate = config::CaptureRate::target;

    bool operator==(const CaptureTuning&) const = default;
};

// Both under one process-wide lock.
void set_capture_tuning(config::GpuPriority gpu_priority, config::CaptureRate capture_rate);
CaptureTuning capture_tuning();

}  // namespace nurvo::video
