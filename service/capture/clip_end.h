#pragma once
// Where a saved clip ends: the picture that was newest when the save began, with the audio of
// that moment. The audio of a moment reaches the ring a little after its video (the AAC encoder
// holds a frame, the mix runs in 10 ms cycles, the sound server has its own latency), so a clip
// cut at once would end with picture and no sound, and one cut later than the moment would end
// after the press.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ring/replay_ring.h"

namespace nurvo::service::capture::clips {

// The ring's newest video when a save begins: the decode time of its newest packet, and the
// latest presentation time plus duration of its newest segment's video.
struct VideoMoment {
    std::int64_t last_dts_us = 0;
    std::int64_t end_us = 0;
};

// The newest video of the ring; none when its newest segment holds no video.
std::optional<VideoMoment> newest_video(const ring::ReplayRing& ring);

// Where the picture captured at `captured_us` sits in the ring: the encoder stamps each picture
// with the slot of its frame-rate grid nearest its capture time, so it lies in the newest slot
// beginning at most half a frame after that time.
std::int64_t newest_slot_for(std::int64_t captured_us, std::int64_t frame_us);

// Whether the ring holds every picture at or before `captured_us`: its newest video packet
// decodes so late that anything coming after it plays later (decode times grow by a frame).
bool video_reaches(const ring::ReplayRing& ring, std::int64_t captured_us);

// The newest video at or before `captured_us`, in the newest segment that holds one: the longest
// stretch of its decode order whose pictures lie in slots at or before that time and come before
// every picture after the stretch (B-frames never leave a hole); none when no segment has one.
std::optional<VideoMoment> video_at(const ring::ReplayRing& ring, std::int64_t captured_us);

// Whether every track with a format has audio up to `end_us`, to within one AAC frame. True
// without audio formats.
bool audio_reaches(const ring::ReplayRing& ring, std::int64_t end_us);

// Ends copied segments at `moment`: drops the video decoded after it and the segments that
// video opened, with their audio (the clip writer keeps only the audio within its video).
void end_at(std::vector<ring::RingSegment>& segments, const VideoMoment& moment);

}  // namespace nurvo::service::capture::clips
