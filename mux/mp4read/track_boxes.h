#pragma once
// Fields of the track boxes that the summary and the full sample tables both read.

#include <cstdint>
#include <optional>

#include "mux/mp4read/box.h"

namespace nurvo::mp4read::detail {

struct TrackHeader {
    std::uint32_t flags = 0;
    std::uint16_t width = 0;  // integer part of the 16.16 value
    std::uint16_t height = 0;
};

// tkhd: versions 0 and 1 need their full length; other versions give no picture size. None for
// an empty or short payload.
std::optional<TrackHeader> parse_tkhd(Bytes payload) noexcept;

struct MediaHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
};

// mdhd of version 0 or 1 with its full length.
std::optional<MediaHeader> parse_mdhd(Bytes payload) noexcept;

// The chunk offsets of a sample table (stco or co64), read in place.
class ChunkOffsets {
  public:
    ChunkOffsets() noexcept = default;
    ChunkOffsets(Bytes entries, std::uint32_t count, bool wide) noexcept
        : entries_(entries), count_(count), wide_(wide) {}
    std::uint32_t size() const noexcept { return count_; }
    std::uint64_t operator[](std::uint32_t index) const noexcept {
        return wide_ ? read_u64(entries_, std::size_t{index} * 8)
                     : read_u32(entries_, std::size_t{index} * 4);
    }

  private:
    Bytes entries_;
    std::uint32_t count_ = 0;
    bool wide_ = false;
};

// stco, else co64, else no offsets. None when the box present is short or its list runs past
// its payload.
std::optional<ChunkOffsets> find_chunk_offsets(Bytes stbl) noexcept;

// The entry count at byte 4 of a full box whose entries of `entry_bytes` each start at byte 8,
// when the payload holds all of them.
std::optional<std::uint32_t> complete_entry_count(Bytes payload, std::size_t entry_bytes) noexcept;

}  // namespace nurvo::mp4read::detail
