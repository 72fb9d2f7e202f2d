#pragma once
// One capture run on Windows, on `nurvo-video`: Media Foundation, adapter, Direct3D 11 device,
// GPU priority, target monitor, refresh limit, capture interface (Windows.Graphics.Capture, else
// Desktop Duplication), output size, NV12 conversion, hardware H.264 encoder, status, frame
// delivery, the start report, the encode loop and the tear-down.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/config/enums.h"
#include "core/gpu/encoder_plan.h"
#include "core/support/result.h"
#include "media/video/capture_target.h"
#include "media/video/threaded_video_source.h"

namespace nurvo::video {

inline constexpr std::string_view wgc_backend_name = "WGC";
inline constexpr std::string_view dxgi_backend_name = "DXGI duplication";

struct WindowsCaptureRequest {
    gpu::EncoderPlan plan;
    CaptureTarget target;
    config::CaptureBackend backend = config::CaptureBackend::automatic;
    std::int64_t report_period_us = 60'000'000;  // statistics lines
    // Handed a handle of the run's thread when the run begins (tests watch it end); the callee
    // closes it.
    std::function<void(HANDLE)> thread_witness;
};

Result<void> run_windows_capture(CaptureRun& run, const WindowsCaptureRequest& request);

}  // namespace nurvo::video
