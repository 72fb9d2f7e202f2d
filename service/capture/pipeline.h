#pragma once
// The capture pipeline: the encoder plan, the replay ring's limits, the pump thread and the
// platform's video source and audio tracks of one capture run, kept in the capture room's state
// (recorder_state.h). Start and stop are called under the Recorder's capture-control lock only,
// so at most one of them runs at a time.

#include <string_view>

#include "core/gpu/plan.h"
#include "core/support/result.h"
#include "media/platform.h"
#include "media/video/capture_target.h"

namespace nurvo::service::capture {
class RecorderState;
struct RecorderSources;
}  // namespace nurvo::service::capture

namespace nurvo::service::capture::pipeline {

inline constexpr std::string_view log_target = "davive::pipeline";

inline constexpr std::string_view no_encoder_text =
    "Nurvo can't record on this PC: no graphics card here can encode H.264 video. Nurvo needs an "
    "NVIDIA, AMD or Intel GPU with an up-to-date driver.";

// The names the encoder plan gives the platform's software encoder.
const gpu::FallbackLabels& fallback_labels(const media::Platform& platform);

// Starts capture of `target` into the room's `state`, with the platform, settings and threads of
// `sources`; succeeds at once, changing nothing, when a pipeline runs. On failure the pipeline
// slot stays empty, no pump thread is left and the previous encoder plan is kept.
Result<void> start(RecorderState& state, const RecorderSources& sources,
                   video::CaptureTarget target);

// Stops the sources, lets the pump drain and joins it. Nothing (and no log line) when no
// pipeline runs. The ring, the track names, the flags and the last plan stay as they are.
void stop(RecorderState& state);

}  // namespace nurvo::service::capture::pipeline
