#pragma once
// The encode loop of a capture run: answers each request of the encoder for input with one frame
// on a fixed frame-rate grid (repeating the last frame when the capture falls behind, dropping
// frames that come too late, leaving slots out when the encoder falls behind), turns each output
// into a video packet for the service (the stream format first), logs statistics once per report
// period and tells the service when the capture keeps losing frames to a full frame channel.

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/support/result.h"
#include "media/video/async_encoder.h"
#include "media/video/capture_counters.h"
#include "media/video/engine_clock.h"
#include "media/video/geometry.h"
#include "media/video/run_signals.h"

namespace nurvo::video {

struct EncodeLoopSettings {
    std::int64_t frame_duration = 0;  // 100-nanosecond units
    Size requested;                   // the encoder's output size
    std::uint8_t b_frames = 0;        // as planned; places decode times the encoder omits
    std::int64_t report_period_us = 60'000'000;
    std::string_view log_target;
    // When not 0, a recording of a set length: after this many frame slots (slots a starved
    // capture skipped count: the length is time, not frames) the encoder lets go of what it
    // holds, and the loop ends once that has been sent.
    std::uint64_t frame_limit = 0;
};

struct EncodeLoopIo {
    AsyncH264Encoder& encoder;
    FrameInbox& inbox;
    SenderSlot& service;
    const StopFlag& stop;
    CaptureCounters& counters;
    EngineClock& clock;
};

inline constexpr std::size_t max_outputs_without_parameter_sets = 120;

// Runs until the stop flag is seen, the frames end or the frame limit's last packet is sent
// (success), or until the encoder fails, its
// output cannot be described, or the service stops listening (the error text). An error met once
// the stop flag is set ends the loop as a success.
Result<void> encode_loop(const EncodeLoopIo& io, const EncodeLoopSettings& settings);

}  // namespace nurvo::video
