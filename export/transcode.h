#pragma once
// The compact export: the range as an MP4 file of at most the job's byte limit. A stream copy
// comes first and is the result when it fits; otherwise the range is decoded and encoded again
// (H.264 Main and AAC at constant bitrate) to a plan derived from the budget, once more with a
// lower video bitrate when the first file is still too large.

#include <functional>

#include "core/support/result.h"
#include "export/job.h"
#include "export/pause_state.h"
#include "export/run.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

// How the encode waits while the export is paused: the flag, and one wait of at most 200 ms.
struct PauseGate {
    std::function<bool()> paused;
    std::function<void()> wait_step;
};

PauseGate pause_gate(const PauseState& state);

// The files written at the job's output (the stream copy, each encode) are opened with
// `open_output`; between the copy and an encode the file is emptied, never removed.
Result<Outcome> transcode(const Job& job, const ProgressCallback& progress, const PauseState& pause,
                          const OutputOpener& open_output = create_output);

// The same over a given binding and pause gate.
Result<Outcome> transcode_with(const Job& job, const ProgressCallback& progress,
                               const PauseGate& pause, const TranscodeBinding& binding,
                               const OutputOpener& open_output = create_output);

// The part of a decoded PCM block (at `time`, interleaved 16-bit of `format`) that lies in
// [start, end): the samples before the range's start and from its end on are cut away, so the
// sound starts with the picture and stops with it. Empty when nothing of the block is inside.
struct PcmInRange {
    std::span<const std::uint8_t> bytes;
    std::int64_t time = 0;  // of the first kept sample
    std::int64_t duration = 0;
};
PcmInRange pcm_in_range(std::span<const std::uint8_t> bytes, std::int64_t time,
                        const PcmFormat& format, std::int64_t start, std::int64_t end);

// "{step} failed: {detail}"
std::string step_error(std::string_view step, std::string_view detail);

}  // namespace nurvo::exporter
