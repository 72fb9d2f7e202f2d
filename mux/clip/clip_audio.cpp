/*
 * Builds one MP4 audio track at a time from the audio packets in cloned ring segments.
 * next_clip_audio_track takes descriptions from the front of the state and selects each track's
 * packets in the clip range. Tracks with no packets are passed over. The rest become samples timed
 * in the track's sample rate relative to the clip start. Payloads point into the segments, so
 * those must outlive the result.
 */
#include "mux/clip/clip_audio.h"

#include <algorithm>
#include <limits>

#include "core/support/ticks.h"

namespace nurvo::clip {
namespace {

// Selected packets of one track, by pointer into the cloned segments.
std::vector<const MediaPacket*> select_packets(const ClipAudioGathering& state,
                                               std::uint8_t track) {
    std::vector<const MediaPacket*> selected;
    for (const ring::RingSegment& segment : state.segments) {
        for (const MediaPacket& packet : segment.audio) {
            if (packet.kind != PacketKind::audio || packet.track != track) {
                continue;
            }
            // Midpoint rule at the start (the halving truncates towards zero), pts at the end.
            const int128 midpoint_us = int128{packet.pts_us} + packet.duration_us / 2;
            // Example: a packet starting 10000 us before the clip and lasting 21334 us has its
            // midpoint 667 us after the start, so it is kept.
            if (midpoint_us >= state.clip_start_us && packet.pts_us < state.clip_end_us) {
                selected.push_back(&packet);
            }
        }
    }
    // Stable, so packets with equal pts keep segment order.
    std::stable_sort(
        selected.begin(), selected.end(),
        [](const MediaPacket* a, const MediaPacket* b) { return a->pts_us < b->pts_us; });
    return selected;
}

// A sample duration: at least 1 tick, at most what 32 bits hold.
std::uint32_t duration_ticks(int128 ticks) noexcept {
    return static_cast<std::uint32_t>(
        std::clamp<int128>(ticks, 1, std::numeric_limits<std::uint32_t>::max()));
}

ClipAudioTrack gather_track(const ClipAudioTrackDescription& description,
                            const std::vector<const MediaPacket*>& packets,
                            std::int64_t clip_start_us) {
    const AudioFormat& format = description.format.get();
    const std::uint32_t rate_hz = format.sample_rate_hz;

    std::vector<int128> ticks;
    ticks.reserve(packets.size());
    for (const MediaPacket* packet : packets) {
        // Each pts relative to the clip start becomes ticks of the sample rate; at 48000 Hz, 20000
        // us is 960 ticks.
        ticks.push_back(scale_rounded(int128{packet->pts_us} - clip_start_us, rate_hz, 1'000'000));
    }

    ClipAudioTrack track;
    track.audio_specific_config = format.audio_specific_config;
    track.samples.reserve(packets.size());
    for (std::size_t index = 0; index < packets.size(); ++index) {
        // Durations are differences of converted positions, so conversion error does not build up
        // along the track. The last packet uses its own duration.
        const int128 duration =
            index + 1 < packets.size()
                ? ticks[index + 1] - ticks[index]
                : scale_rounded(packets[index]->duration_us, rate_hz, 1'000'000);
        track.samples.add(packets[index]->payload.bytes(), duration_ticks(duration), 0, true);
    }
    track.name = std::string(description.name);
    track.timescale = rate_hz;
    track.bitrate_bps = format.bitrate_bps;
    // packets is never empty here, so front() exists. A first packet kept by the midpoint rule can
    // start before the clip, and its negative offset clamps to 0.
    track.start_offset_ticks = static_cast<std::uint32_t>(
        std::clamp<int128>(ticks.front(), 0, std::numeric_limits<std::uint32_t>::max()));
    track.channel_count = format.channel_count;
    return track;
}

}  // namespace

std::optional<ClipAudioTrack> next_clip_audio_track(ClipAudioGathering& state) {
    while (!state.remaining.empty()) {
        const ClipAudioTrackDescription& description = state.remaining.front();
        state.remaining = state.remaining.subspan(1);
        const std::vector<const MediaPacket*> packets = select_packets(state, description.track);
        if (!packets.empty()) {
            return gather_track(description, packets, state.clip_start_us);
        }
    }
    return std::nullopt;
}

}  // namespace nurvo::clip
