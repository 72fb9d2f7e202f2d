#include "mux/clip/clip_video.h"

#include <algorithm>
#include <limits>

#include "core/support/ticks.h"

namespace nurvo::clip {
namespace {

std::int64_t to_ticks(int128 relative_us) {
    return saturate_i64(scale_rounded(relative_us, mp4::video_timescale, 1'000'000));
}

std::uint32_t duration_field(int128 ticks) {
    return static_cast<std::uint32_t>(
        std::clamp<int128>(ticks, 1, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t offset_field(int128 ticks) {
    return static_cast<std::int32_t>(std::clamp<int128>(
        ticks, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ClipVideo clip_video_samples(std::span<const ring::RingSegment> segments,
                             std::int64_t default_frame_duration_us) {
    std::vector<const MediaPacket*> packets;
    for (const ring::RingSegment& segment : segments) {
        for (const MediaPacket& packet : segment.video) {
            packets.push_back(&packet);
        }
    }
    ClipVideo clip;
    if (packets.empty()) {
        return clip;
    }
    const std::int64_t origin_us = packets.front()->dts_us;
    std::vector<std::int64_t> decode_ticks;
    decode_ticks.reserve(packets.size());
    for (const MediaPacket* packet : packets) {
        decode_ticks.push_back(to_ticks(int128{packet->dts_us} - origin_us));
    }

    clip.samples.reserve(packets.size());
    clip.clip_start_us = packets.front()->pts_us;
    clip.clip_end_us = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const MediaPacket& packet = *packets[i];
        int128 duration_ticks = 0;
        if (i + 1 < packets.size()) {
            duration_ticks = int128{decode_ticks[i + 1]} - decode_ticks[i];
        } else {
            const std::int64_t last_us =
                packet.duration_us != 0 ? packet.duration_us : default_frame_duration_us;
            duration_ticks = to_ticks(last_us);
        }
        const std::int64_t presentation_ticks = to_ticks(int128{packet.pts_us} - origin_us);
        clip.samples.add(packet.payload.bytes(), duration_field(duration_ticks),
                         offset_field(int128{presentation_ticks} - decode_ticks[i]),
                         packet.keyframe);

        clip.clip_start_us = std::min(clip.clip_start_us, packet.pts_us);
        const std::int64_t frame_us = std::max(packet.duration_us, default_frame_duration_us);
        clip.clip_end_us =
            std::max(clip.clip_end_us, saturate_i64(int128{packet.pts_us} + frame_us));
    }
    return clip;
}

}  // namespace nurvo::clip
