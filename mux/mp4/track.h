#pragma once
// What the MP4 writer needs of one track: its sample table and the fields of its boxes.

#include <cstdint>
#include <vector>

namespace nurvo::mp4 {

// The movie timescale: every movie-level duration is in milliseconds.
inline constexpr std::uint32_t movie_timescale = 1000;

// The video track's timescale: 90 kHz, as usual for H.264.
inline constexpr std::uint32_t video_timescale = 90'000;

struct Mp4Sample {
    std::uint32_t size = 0;               // bytes
    std::uint32_t duration = 0;           // track ticks
    std::int32_t composition_offset = 0;  // track ticks: presentation minus decode time
    bool sync = false;

    bool operator==(const Mp4Sample&) const = default;
};

struct Mp4Edit {
    std::uint64_t segment_duration = 0;  // movie ticks (ms)
    std::int64_t media_time = 0;         // track ticks; -1 marks an empty edit

    bool operator==(const Mp4Edit&) const = default;
};

struct Mp4Track {
    std::vector<std::uint8_t> name;          // in hdlr and, for audio, udta/name
    std::vector<Mp4Sample> samples;          // decode order
    std::vector<std::uint8_t> sample_entry;  // the whole avc1 or mp4a box
    std::vector<Mp4Edit> edits;              // empty: no edts box
    std::uint64_t media_duration = 0;        // track ticks, sum of the sample durations
    std::uint64_t duration = 0;              // movie ticks (ms)
    std::uint32_t track_id = 0;
    std::uint32_t timescale = 0;  // track ticks per second
    std::uint32_t width = 0;      // pixels; 0 for audio
    std::uint32_t height = 0;
    bool audio = false;
    std::uint8_t track_flags = 0;  // low bits of the tkhd flags (1 = enabled); "in movie" is added
};

}  // namespace nurvo::mp4
