#pragma once
// The tracks of a file: the avc1 and mp4a sample entries and the timing of each track (duration
// in milliseconds, edit lists).

#include <cstdint>
#include <span>
#include <vector>

#include "mux/mp4/track.h"

namespace nurvo::mp4 {

enum class TrackEnabled { no, yes };

// The avc1 box, carrying the avcC record unchanged.
std::vector<std::uint8_t> avc1_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                                     std::uint32_t height);
// The esds box: an ES descriptor with the AudioSpecificConfig as its decoder-specific info.
std::vector<std::uint8_t> esds_box(std::span<const std::uint8_t> audio_specific_config,
                                   std::uint32_t bitrate);
// The mp4a box; rates above 65,535 Hz are written as 65,535.
std::vector<std::uint8_t> mp4a_entry(std::span<const std::uint8_t> audio_specific_config,
                                     std::uint32_t sample_rate, std::uint32_t bitrate,
                                     std::uint16_t channel_count);

// The video track, always track 1. An edit hides what precedes the first presentation time.
Mp4Track video_sample_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                            std::uint32_t height, std::uint32_t timescale,
                            std::vector<Mp4Sample> samples);

// One AAC track; the timescale is the sample rate. A start offset (track ticks) above 0 puts an
// empty edit of that length (in ms, rounded) before the media. An empty name becomes
// "Nurvo Audio".
Mp4Track audio_sample_entry(std::uint32_t track_id,
                            std::span<const std::uint8_t> audio_specific_config,
                            std::span<const std::uint8_t> name, std::uint32_t sample_rate,
                            std::uint32_t bitrate, std::uint16_t channel_count,
                            std::uint32_t start_offset, std::vector<Mp4Sample> samples,
                            TrackEnabled enabled);

// ticks x 1000 / timescale rounded half up, in 128-bit arithmetic; saturates at 2^64 - 1 (so
// that the writer's range checks refuse it). A timescale of 0 gives 0: the writer refuses such a
// track.
std::uint64_t to_movie_ticks(std::uint64_t ticks, std::uint32_t timescale) noexcept;

}  // namespace nurvo::mp4
