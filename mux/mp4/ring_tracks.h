#pragma once
// The writer's tracks built from the clip samples of the replay ring.

#include <cstdint>
#include <span>
#include <vector>

#include "core/ring/clip_audio.h"
#include "mux/mp4/sample_entry.h"

namespace nurvo::mp4 {

// Each sample's size is its payload length (low 32 bits); the other fields are copied.
std::vector<Mp4Sample> mp4_samples(std::span<const ring::ClipSample> samples);

Mp4Track video_sample_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                            std::uint32_t height, std::uint32_t timescale,
                            std::span<const ring::ClipSample> samples);

// The track's timescale is its sample rate; its name goes into hdlr and udta.
Mp4Track audio_sample_entry(std::uint32_t track_id, const ring::ClipAudioTrack& track,
                            TrackEnabled enabled);

}  // namespace nurvo::mp4
