#include "service/capture/clip_end.h"

#include <algorithm>

namespace nurvo::service::capture::clips {

namespace {

constexpr std::int64_t aac_frame_us = 21'334;

}  // namespace

std::optional<VideoMoment> newest_video(const ring::ReplayRing& ring) {
    const auto& segments = ring.segments();
    if (segments.empty() || segments.back().video.empty()) {
        return std::nullopt;
    }
    VideoMoment moment{segments.back().video.back().dts_us, segments.back().start_us};
    for (const MediaPacket& packet : segments.back().video) {
        moment.end_us = std::max(moment.end_us, packet.pts_us + packet.duration_us);
    }
    return moment;
}

bool audio_reaches(const ring::ReplayRing& ring, std::int64_t end_us) {
    const auto& segments = ring.segments();
    for (const TrackAudioFormat& format : ring.audio_formats) {
        bool reached = false;
        // Audio joins the segment that covers its time: the one covering the end holds it, or
        // a newer one.
        for (auto segment = segments.rbegin(); segment != segments.rend() && !reached; ++segment) {
            reached = std::any_of(
                segment->audio.begin(), segment->audio.end(), [&](const MediaPacket& packet) {
                    return packet.track == format.track &&
                           packet.pts_us + packet.duration_us + aac_frame_us >= end_us;
                });
            if (segment->start_us <= end_us - aac_frame_us) {
                break;
            }
        }
        if (!reached) {
            return false;
        }
    }
    return true;
}

void end_at(std::vector<ring::RingSegment>& segments, const VideoMoment& moment) {
    for (ring::RingSegment& segment : segments) {
        // The video of a segment is in decode order.
        const auto later = std::find_if(
            segment.video.begin(), segment.video.end(),
            [&](const MediaPacket& packet) { return packet.dts_us > moment.last_dts_us; });
        for (auto dropped = later; dropped != segment.video.end(); ++dropped) {
            segment.bytes -= dropped->size_bytes();
        }
        segment.video.erase(later, segment.video.end());
    }
    // A segment whose keyframe came after the moment goes, audio and all.
    std::erase_if(segments, [](const ring::RingSegment& segment) { return segment.video.empty(); });
}

}  // namespace nurvo::service::capture::clips
