#include "mux/clip/clip_video.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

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

std::int64_t frame_ticks(const MediaPacket& packet, std::int64_t default_frame_duration_us) {
    return to_ticks(packet.duration_us != 0 ? packet.duration_us : default_frame_duration_us);
}

// A sample lasts until the next one's decode time, and a player shows it that long from its
// presentation time. With B-frames a frame is decoded before frames shown ahead of it, so a gap
// in the decode times (slots a starved capture left out) can fall on a frame shown later and
// stretch it past the frames after it, or past the clip's end. Each decode time is moved later,
// last to first, so that its sample lasts no longer than until the next frame shown (the last
// frame shown: its own duration), never past its own presentation time nor its successor's
// decode time: the gap then falls on the frame shown before it.
void keep_each_frame_within_its_showing(std::span<const MediaPacket* const> packets,
                                        std::int64_t default_frame_duration_us,
                                        std::vector<std::int64_t>& decode_ticks) {
    const std::int64_t origin_us = packets.front()->dts_us;
    const std::size_t count = packets.size();
    std::vector<std::int64_t> shown(count);
    for (std::size_t i = 0; i < count; ++i) {
        shown[i] = to_ticks(int128{packets[i]->pts_us} - origin_us);
    }
    std::vector<std::size_t> by_showing(count);
    for (std::size_t i = 0; i < count; ++i) {
        by_showing[i] = i;
    }
    std::stable_sort(by_showing.begin(), by_showing.end(),
                     [&](std::size_t a, std::size_t b) { return shown[a] < shown[b]; });
    std::vector<std::int64_t> showing_ticks(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = by_showing[k];
        showing_ticks[i] = k + 1 < count ? shown[by_showing[k + 1]] - shown[i]
                                         : frame_ticks(*packets[i], default_frame_duration_us);
    }
    for (std::size_t j = count - 1; j-- > 0;) {
        const std::int64_t next = decode_ticks[j + 1];
        const std::int64_t wanted = next - std::max<std::int64_t>(showing_ticks[j], 1);
        const std::int64_t latest = std::min(shown[j], next - 1);
        decode_ticks[j] = std::max(decode_ticks[j], std::min(wanted, latest));
    }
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
    keep_each_frame_within_its_showing(packets, default_frame_duration_us, decode_ticks);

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
