#pragma once
// The moov-first file layout shared by clip saving and the export's stream copy: ftyp, moov,
// then mdat with every sample as its own chunk, in one write order interleaved by decode time.
// moov precedes the media, so it is built twice: once with zero offsets to learn its size, then
// with the real ones; the chunk-offset width is fixed before the first pass, so both passes have
// the same size and the file is written front to back once.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/support/byte_sink.h"
#include "core/support/result.h"
#include "mux/mp4/moov.h"
#include "mux/mp4/track.h"

namespace nurvo::mp4 {

struct SampleRef {
    std::uint32_t track = 0;   // index into the track list
    std::uint32_t sample = 0;  // index into that track's samples

    bool operator==(const SampleRef&) const = default;
};

// Repeatedly takes the next sample of the track whose next decode time (the sum of the durations
// already taken, in seconds) is smallest; ties go to the lower track index.
std::vector<SampleRef> interleave(std::span<const Mp4Track> tracks);

// 8 bytes (32-bit size = payload + 8, "mdat") while payload + 8 < 2^32, else 16 bytes (1, "mdat",
// 64-bit size = payload + 16).
std::vector<std::uint8_t> mdat_header(std::uint64_t payload_bytes);

struct MoovFirstLayout {
    std::vector<std::uint8_t> head;  // ftyp, moov and the mdat header: the bytes before the media
    std::uint64_t payload_bytes = 0;
    std::uint64_t file_bytes = 0;   // head + payload
    std::uint64_t duration_ms = 0;  // the longest track's
};

// Builds the head of a file whose payloads follow in `order`. Fails as write_moov fails.
// `offsets` is the caller's estimate; when it chose 32 bits and a chunk offset would not fit
// them after all, the head is laid out with 64-bit offsets instead, so no offset is ever cut.
Result<MoovFirstLayout> lay_out_moov_first(std::span<const Mp4Track> tracks,
                                           std::span<const SampleRef> order, ChunkOffsets offsets);

// The bytes of one sample: at least as many as its table entry announces (exactly those are
// written), or the failure that ends the file.
using PayloadSource = std::function<Result<std::span<const std::uint8_t>>(SampleRef ref)>;

inline constexpr const char* sample_size_changed = "sample size changed while copying";

// Writes the head, then each sample of `order` as `payload` hands it over. A payload shorter
// than its table entry fails with "sample size changed while copying".
Result<void> write_moov_first(ByteSink& sink, const MoovFirstLayout& layout,
                              std::span<const Mp4Track> tracks, std::span<const SampleRef> order,
                              const PayloadSource& payload);

}  // namespace nurvo::mp4
