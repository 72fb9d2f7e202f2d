#pragma once
// The moov box of a file: the movie header and one trak per track with its sample table. The
// caller lays out the file and hands over one chunk offset per sample (every sample is its own
// chunk).

#include <cstdint>
#include <span>
#include <vector>

#include "core/support/result.h"
#include "mux/mp4/track.h"

namespace nurvo::mp4 {

enum class ChunkOffsets { bits32, bits64 };  // stco or co64

// `chunk_offsets` holds one list per track, in track order; a trak is written for each pair of
// track and list. Fails, writing nothing, when a track's timescale is 0 ("track timescale is 0")
// or a value does not fit its 32-bit field ("{movie|track|edit|media} duration too large for a
// 32-bit MP4 field").
Result<std::vector<std::uint8_t>> write_moov(
    std::span<const Mp4Track> tracks, std::span<const std::vector<std::uint64_t>> chunk_offsets,
    ChunkOffsets offsets);

}  // namespace nurvo::mp4
