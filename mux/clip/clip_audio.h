#pragma once
// Gathering the audio of a saved clip, one track at a time, from cloned ring segments.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_types/media_packet.h"
#include "core/ring/replay_ring.h"
#include "mux/clip/clip_samples.h"

namespace nurvo::clip {

// One audio track of a clip, ready for the MP4 writer's audio sample entry.
struct ClipAudioTrack {
    std::vector<std::uint8_t> audio_specific_config;
    ClipSamples samples;
    std::string name;
    std::uint32_t timescale = 0;  // the sample rate
    std::uint32_t bitrate_bps = 0;
    std::uint32_t start_offset_ticks = 0;
    std::uint16_t channel_count = 0;
};

// A track the clip asks for.
struct ClipAudioTrackDescription {
    std::reference_wrapper<const AudioFormat> format;
    std::string_view name;
    std::uint8_t track = 0;
};

// The iterator state of `next_clip_audio_track`. Everything it refers to must outlive it.
struct ClipAudioGathering {
    std::span<const ClipAudioTrackDescription> remaining;
    std::span<const ring::RingSegment> segments;
    std::int64_t clip_start_us = 0;
    std::int64_t clip_end_us = 0;
};

// Yields the next described track that has at least one packet in the clip range, passing over
// tracks without any; nothing once the descriptions are used up.
std::optional<ClipAudioTrack> next_clip_audio_track(ClipAudioGathering& state);

}  // namespace nurvo::clip
