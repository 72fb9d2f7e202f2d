#include "service/capture/clip_end.h"

#include <algorithm>
#include <limits>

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

std::int64_t newest_slot_for(std::int64_t captured_us, std::int64_t frame_us) {
    return captured_us + std::max<std::int64_t>(frame_us, 0) / 2;
}

bool video_reaches(const ring::ReplayRing& ring, std::int64_t captured_us) {
    const auto& segments = ring.segments();
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (!segment->video.empty()) {
            const MediaPacket& newest = segment->video.back();
            return newest.dts_us + newest.duration_us >
                   newest_slot_for(captured_us, newest.duration_us);
        }
    }
    return false;
}

std::optional<VideoMoment> video_at(const ring::ReplayRing& ring, std::int64_t captured_us) {
    const auto& segments = ring.segments();
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        const std::vector<MediaPacket>& video = segment->video;
        // The clip keeps a stretch of the decode order (see end_at). With B-frames a stretch can
        // hold a later picture without the ones before it: only a stretch whose pictures all
        // come before every picture left out is whole, and the clip takes the longest whole one
        // that ends at or before the moment.
        std::vector<std::int64_t> earliest_after(video.size() + 1,
                                                 std::numeric_limits<std::int64_t>::max());
        for (std::size_t i = video.size(); i > 0; --i) {
            earliest_after[i - 1] = std::min(earliest_after[i], video[i - 1].pts_us);
        }
        std::optional<VideoMoment> moment;
        std::int64_t latest_pts = std::numeric_limits<std::int64_t>::min();
        std::int64_t end = std::numeric_limits<std::int64_t>::min();
        for (std::size_t i = 0; i < video.size(); ++i) {
            const MediaPacket& packet = video[i];
            latest_pts = std::max(latest_pts, packet.pts_us);
            end = std::max(end, packet.pts_us + packet.duration_us);
            if (latest_pts > newest_slot_for(captured_us, packet.duration_us)) {
                break;
            }
            if (latest_pts < earliest_after[i + 1]) {
                moment = VideoMoment{packet.dts_us, end};
            }
        }
        if (moment) {
            return moment;
        }
    }
    return std::nullopt;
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
