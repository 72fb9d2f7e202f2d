#pragma once
// Which samples of a source a range keeps, per track, and the edit lists that start playback at
// the requested time: the cut of a stream copy, worked out on the source's tables alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "mux/mp4/moov.h"
#include "mux/mp4/track.h"
#include "mux/mp4read/reader.h"

namespace nurvo::exporter::trim {

struct SourceMovie {
    std::uint32_t timescale = 0;  // mvhd
    std::uint64_t duration = 0;   // mvhd, movie ticks
    std::vector<mp4read::Mp4SourceTrack> tracks;
};

// One kept source track.
struct TrimTrack {
    std::vector<std::uint8_t> sample_entry;  // the source's, unchanged
    std::vector<std::uint8_t> name;          // the source's, unchanged
    std::vector<mp4::Mp4Edit> edits;         // one or two entries
    std::vector<mp4::Mp4Sample> samples;     // the kept rows, in source order
    std::uint32_t timescale = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool audio = false;
    std::uint8_t track_flags = 0;  // the source's enabled bit
    std::size_t source_track = 0;  // index in SourceMovie::tracks
    std::size_t first_sample = 0;  // index there of the first kept sample (the cut keyframe)
};

struct Cut {
    std::vector<TrimTrack> tracks;
};

// The movie duration in milliseconds, rounded half away from zero; 0 when the timescale is 0.
std::uint64_t movie_duration_ms(std::uint32_t timescale, std::uint64_t duration) noexcept;

// "the selected range (12.000 s to the end) lies past the end of the clip, which is 10.000 s
// long": a range that starts at or after the clip's end, named with its start, its end and the
// clip's length.
std::string past_the_end_text(std::uint64_t start_ms, std::optional<std::uint64_t> end_ms,
                              std::uint64_t clip_ms);

// The cut of [start_ms, end_ms) (end none or past the movie: its end). Fails with the text
// above when the range starts at or after the end, with "the selected range is too short" when
// it covers less than 100 ms, and with "no video in the selected range" when no video track
// keeps a sample.
Result<Cut> cut_range(const SourceMovie& movie, std::uint64_t start_ms,
                      std::optional<std::uint64_t> end_ms);

// The writer's tracks for a cut (ids 1, 2, ... in kept order). Fails with "track timescale is 0"
// or "no samples to write".
Result<std::vector<mp4::Mp4Track>> writer_tracks(const Cut& cut);

// 64-bit chunk offsets once payload + 40 x samples + 32 reaches 0xFFF00000: an estimate of
// whether the last offset may pass 32 bits, made before the moov exists.
mp4::ChunkOffsets chunk_offsets_for(std::uint64_t payload_bytes,
                                    std::uint64_t sample_count) noexcept;

}  // namespace nurvo::exporter::trim
