/*
 * Parses the tkhd and mdhd fields and finds the chunk offset table, which both the track summary
 * and the full sample reader use. Each function checks the payload's length before reading at a
 * fixed position. complete_entry_count is the shared guard: it accepts a table's count only when
 * every entry fits in the payload.
 */
#include "mux/mp4read/track_boxes.h"

namespace nurvo::mp4read::detail {

std::optional<TrackHeader> parse_tkhd(Bytes payload) noexcept {
    if (payload.empty()) {
        return std::nullopt;
    }
    TrackHeader header;
    if (payload.size() >= 4) {
        // The low 24 bits are the flags. The top byte is the version.
        header.flags = read_u32(payload, 0) & 0xFFFFFF;
    }
    const std::uint8_t version = payload[0];
    std::size_t width_at = 0;
    if (version == 1) {
        if (payload.size() < 96) {
            return std::nullopt;
        }
        // Version 1 has 64-bit times, so width and height sit 12 bytes later than in version 0.
        // Height is read at width + 4, so 88 + 8 = 96 bytes are needed.
        width_at = 88;
    } else if (version == 0) {
        if (payload.size() < 84) {
            return std::nullopt;
        }
        width_at = 76;
    } else {
        // Other versions keep the flags read above but leave width and height at 0.
        return header;
    }
    header.width = static_cast<std::uint16_t>(read_u32(payload, width_at) >> 16);
    header.height = static_cast<std::uint16_t>(read_u32(payload, width_at + 4) >> 16);
    return header;
}

std::optional<MediaHeader> parse_mdhd(Bytes payload) noexcept {
    if (payload.empty()) {
        return std::nullopt;
    }
    if (payload[0] == 1 && payload.size() >= 32) {
        return MediaHeader{read_u32(payload, 20), read_u64(payload, 24)};
    }
    if (payload[0] == 0 && payload.size() >= 20) {
        return MediaHeader{read_u32(payload, 12), read_u32(payload, 16)};
    }
    return std::nullopt;
}

std::optional<std::uint32_t> complete_entry_count(Bytes payload, std::size_t entry_bytes) noexcept {
    if (payload.size() < 8) {
        return std::nullopt;
    }
    const std::uint32_t count = read_u32(payload, 4);
    // At most 2^32 entries of at most 20 bytes: no overflow in 64 bits.
    if (8 + std::uint64_t{count} * entry_bytes > payload.size()) {
        return std::nullopt;
    }
    return count;
}

std::optional<ChunkOffsets> find_chunk_offsets(Bytes stbl) noexcept {
    if (auto stco = find_box(stbl, box_type("stco"))) {
        auto count = complete_entry_count(*stco, 4);
        if (!count) {
            return std::nullopt;
        }
        return ChunkOffsets(stco->subspan(8), *count, false);
    }
    if (auto co64 = find_box(stbl, box_type("co64"))) {
        auto count = complete_entry_count(*co64, 8);
        if (!count) {
            return std::nullopt;
        }
        return ChunkOffsets(co64->subspan(8), *count, true);
    }
    // With neither box, the result has 0 offsets. read_track then fails any track that claims
    // samples, because no chunk can hold them.
    return ChunkOffsets();
}

}  // namespace nurvo::mp4read::detail
