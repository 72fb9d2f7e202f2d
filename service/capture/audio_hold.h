#pragma once
// Audio held back until the video of the same moment has come. The video encoder hands out a
// frame's packet after its audio: one frame time and the encode time later with the low-delay
// encoders, a few frame times more with B-frames. Pushed as it came, that audio would join the
// ring segment before its keyframe's, so a clip opening at that keyframe would lack it, and the
// ring's newest end would run ahead of its video, so a clip's cut would come too late.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/media_types/media_packet.h"

namespace nurvo::service::capture::pipeline {

// Audio is never held longer than this behind the newest audio: well above what an encoder
// needs (two B-frames at 30 fps and the encode time are ~0.1 s), so a video stream that stalls
// delays the audio only this much.
inline constexpr std::int64_t max_audio_hold_us = 500'000;

class AudioHold {
  public:
    // Appends to `out`, in the order they go on, `packet` and what it frees: a video packet at
    // once, followed by the held audio that begins before the video's end; an audio packet once
    // it begins before the newest video end, or once it lies `max_audio_hold_us` behind the
    // newest audio.
    void take(MediaPacket packet, std::vector<MediaPacket>& out);

    // Appends every held packet to `out`, oldest first (a source stopped, or the pump ends).
    void release_all(std::vector<MediaPacket>& out);

    std::size_t held() const noexcept { return held_.size(); }

  private:
    template <class Pred>
    void release_where(Pred pred, std::vector<MediaPacket>& out);

    std::deque<MediaPacket> held_;  // arrival order
    std::optional<std::int64_t> video_end_us_;
    std::optional<std::int64_t> newest_audio_pts_us_;
};

}  // namespace nurvo::service::capture::pipeline
