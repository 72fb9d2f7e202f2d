#pragma once
// Audio held back until the video of the same moment has come. An encoder with a look-ahead
// (x264's frame threads and rate-control look-ahead: about 0.7 s at 30 fps here) hands out its
// video well after the audio of the same moment. Pushed as it came, that audio would join the
// ring segment before its keyframe's, so a clip opening at that keyframe would lack it, and the
// ring's newest end would run ahead of its video, so a clip's cut would come too late.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/media_types/media_packet.h"

namespace nurvo::service::pipeline {

// Audio is never held longer than this behind the newest audio, so a video stream that stalls
// delays the audio only this much (and keeps what is held small: 5 s of AAC is ~120 KB).
inline constexpr std::int64_t max_audio_hold_us = 5'000'000;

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

}  // namespace nurvo::service::pipeline
