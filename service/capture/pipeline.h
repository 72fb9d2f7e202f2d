#pragma once
// The capture pipeline: the encoder plan, the replay ring's limits, the pump thread and the
// platform's video source and audio tracks of one capture run. Start and stop are called under
// the Recorder's capture-control lock only, so at most one of them runs at a time.

#include <string_view>

#include "core/gpu/plan.h"
#include "core/support/result.h"
#include "media/platform.h"
#include "media/video/capture_target.h"

namespace nurvo::service::capture {
class Recorder;
}

namespace nurvo::service::capture::pipeline {

inline constexpr std::string_view log_target = "davive::pipeline";

inline constexpr std::string_view no_encoder_text =
    "Nurvo can't record on this PC: no graphics card here can encode H.264 video. Nurvo needs an "
    "NVIDIA, AMD or Intel GPU with an up-to-date driver.";

// The names the encoder plan gives the platform's software encoder.
const gpu::FallbackLabels& fallback_labels(const media::Platform& platform);

// Starts capture of `target`; succeeds at once, changing nothing, when a pipeline runs. On
// failure the pipeline slot stays empty, no pump thread is left and the previous encoder plan
// is kept.
Result<void> start(Recorder& recorder, video::CaptureTarget target);

// Stops the sources, lets the pump drain and joins it. Nothing (and no log line) when no
// pipeline runs. The ring, the track names, the flags and the last plan stay as they are.
void stop(Recorder& recorder);

}  // namespace nurvo::service::capture::pipeline
