#pragma once
// The video samples of a saved clip: the clip's video packets on the 90 kHz video timeline that
// starts at the first packet's decode time.

#include <cstdint>
#include <span>
#include <vector>

#include "core/ring/replay_ring.h"
#include "mux/clip/clip_samples.h"

namespace nurvo::clip {

struct ClipVideo {
    ClipSamples samples;             // mp4::video_timescale ticks
    std::int64_t clip_start_us = 0;  // earliest presentation time
    std::int64_t clip_end_us = 0;    // latest presentation time plus its frame's duration
};

// Every video packet of the segments, in ring order. Times are rounded to the nearest tick (halves
// away from zero); a sample lasts until the next one's decode time, at least 1 tick; the last one
// lasts its packet's duration (`default_frame_duration_us` when that is 0), at least 1 tick.
// Decode times are moved later where a sample would otherwise last past the next frame shown (a
// gap in the times falling on a frame decoded ahead of frames shown before it), never past the
// sample's presentation time: no frame is shown past the clip's end.
ClipVideo clip_video_samples(std::span<const ring::RingSegment> segments,
                             std::int64_t default_frame_duration_us);

}  // namespace nurvo::clip
