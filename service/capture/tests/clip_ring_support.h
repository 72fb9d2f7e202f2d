#pragma once
// Shared by the clip and session tests: a fixture's packets looped into a replay ring, block
// after block, with the times each packet has in the ring, so that a test can say in fixture
// ticks which packets a clip must hold.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ring/replay_ring.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::service::testing {

// One packet as the ring holds it, in its track's ticks.
struct LoopedPacket {
    std::uint32_t track = 0;  // the fixture's track index: 0 video, 1.. audio
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    std::uint32_t size = 0;
    bool keyframe = false;
    std::size_t source = 0;  // the fixture packet it repeats
};

struct LoopedFixture {
    mux_testing::FixtureClip clip;
    VideoFormat video;
    std::vector<TrackAudioFormat> audio;
    std::int64_t block_seconds = 0;     // each repetition's length
    std::vector<LoopedPacket> packets;  // arrival order
};

inline std::int64_t block_length_seconds(const mux_testing::FixtureClip& clip) {
    std::int64_t end = 0;
    for (const auto& packet : clip.packets) {
        if (!clip.tracks[packet.track].audio) {
            end = std::max(end, packet.pts + packet.duration);
        }
    }
    return end / clip.tracks[0].timescale;
}

// `blocks` copies of the fixture one after another. Audio frames outside a block's video (the
// encoder's priming frame before 0, frames past its end) are left out so blocks never overlap.
// Packets of a track not in `audio_tracks` (fixture indexes) are left out too; every audio
// track keeps its format.
inline LoopedFixture loop_fixture(const std::string& name, int blocks,
                                  std::vector<std::uint32_t> audio_tracks = {1, 2}) {
    LoopedFixture out;
    out.clip = mux_testing::load_clip(name);
    for (const auto& track : out.clip.tracks) {
        if (track.audio) {
            out.audio.push_back(
                {static_cast<std::uint8_t>(track.index - 1),
                 AudioFormat{track.config, track.timescale, track.bitrate, track.channels}});
        } else {
            out.video = VideoFormat{track.config, 33333, track.width, track.height};
        }
    }
    out.block_seconds = block_length_seconds(out.clip);
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < out.clip.packets.size(); ++i) {
            const auto& packet = out.clip.packets[i];
            const auto& track = out.clip.tracks[packet.track];
            const std::int64_t shift = block * out.block_seconds * track.timescale;
            if (track.audio) {
                const bool wanted = std::find(audio_tracks.begin(), audio_tracks.end(),
                                              track.index) != audio_tracks.end();
                if (!wanted || packet.pts < 0 ||
                    packet.pts + packet.duration > out.block_seconds * track.timescale) {
                    continue;
                }
            }
            out.packets.push_back({packet.track, packet.pts + shift, packet.dts + shift,
                                   packet.duration, packet.size, packet.keyframe, i});
        }
    }
    return out;
}

// The ring's packet for one looped packet: the fixture's payload, times in microseconds.
inline MediaPacket ring_packet(const LoopedFixture& fixture, const LoopedPacket& looped) {
    const auto& track = fixture.clip.tracks[looped.track];
    MediaPacket out = mux_testing::media_packet(fixture.clip, fixture.clip.packets[looped.source]);
    out.pts_us = mux_testing::to_us(looped.pts, track.timescale);
    out.dts_us = mux_testing::to_us(looped.dts, track.timescale);
    out.keyframe = looped.keyframe;
    return out;
}

// Pushes every looped packet, with the formats, into `ring` (limits wide enough for all).
inline void fill_ring(ring::ReplayRing& ring, const LoopedFixture& fixture) {
    ring.set_limits(std::int64_t{1} << 50, std::uint64_t{1} << 50);
    ring.video_format = fixture.video;
    ring.audio_formats = fixture.audio;
    for (const LoopedPacket& packet : fixture.packets) {
        ring.push(ring_packet(fixture, packet));
    }
}

}  // namespace nurvo::service::testing
