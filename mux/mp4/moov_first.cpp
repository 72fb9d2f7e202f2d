/*
 * Lays out and writes a file whose moov comes before the media. interleave fixes one write order
 * by decode time. lay_out_moov_first sums the payload and sizes moov with zero offsets. It then
 * gives each sample, in that order, its byte position after ftyp, moov and the mdat header, and
 * builds moov again. write_moov_first emits the head and then each sample's bytes in the same
 * order. The layout and the write must get the same tracks and order, because the offsets inside
 * moov assume that order.
 */
#include "mux/mp4/moov_first.h"

#include <algorithm>

#include "core/support/int128.h"
#include "mux/mp4/box_writer.h"
#include "mux/mp4/ftyp.h"

namespace nurvo::mp4 {

// Each pass scans every track for the one whose next sample starts earliest, so the cost grows as
// tracks × samples. Example: video at 90000 with 3000-tick frames, audio at 48000 with 1024-tick
// frames. After one sample of each, video is at 3000 and audio at 1024. Comparing 1024 × 90000 =
// 92,160,000 with 3000 × 48000 = 144,000,000 picks the audio.
std::vector<SampleRef> interleave(std::span<const Mp4Track> tracks) {
    struct Cursor {
        std::size_t next = 0;
        std::uint64_t decode_time = 0;  // track ticks
    };
    std::vector<Cursor> cursors(tracks.size());
    std::size_t total = 0;
    for (const Mp4Track& track : tracks) {
        total += track.samples.size();
    }
    std::vector<SampleRef> order;
    order.reserve(total);
    while (order.size() < total) {
        // tracks.size() means no track chosen yet. The scan always ends with a real choice,
        // because order.size() < total means some track still has samples.
        std::size_t chosen = tracks.size();
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (cursors[t].next >= tracks[t].samples.size()) {
                continue;
            }
            // dts_t / T_t < dts_c / T_c, compared as dts_t x T_c < dts_c x T_t.
            if (chosen == tracks.size() ||
                int128{cursors[t].decode_time} * tracks[chosen].timescale <
                    int128{cursors[chosen].decode_time} * tracks[t].timescale) {
                // Strict less-than lets a later track take over only when it is strictly earlier,
                // so ties stay with the lower index. The int128 products matter because a 64-bit
                // decode time times a 32-bit timescale can exceed 64 bits.
                chosen = t;
            }
        }
        Cursor& cursor = cursors[chosen];
        order.push_back(
            SampleRef{static_cast<std::uint32_t>(chosen), static_cast<std::uint32_t>(cursor.next)});
        // The cursor's decode time stays in its own track's ticks; the cross-multiplication above
        // is what makes different timescales comparable.
        cursor.decode_time += tracks[chosen].samples[cursor.next].duration;
        ++cursor.next;
    }
    return order;
}

std::vector<std::uint8_t> mdat_header(std::uint64_t payload_bytes) {
    BoxWriter w;
    // A payload of 0xFFFFFFF7 gives 2^32 - 1, which still fits 32 bits. One more byte switches to
    // the 16-byte form, whose size field counts all 16 header bytes.
    if (payload_bytes + 8 < (std::uint64_t{1} << 32)) {
        w.u32(static_cast<std::uint32_t>(payload_bytes + 8));
        w.type("mdat");
    } else {
        w.u32(1);
        w.type("mdat");
        w.u64(payload_bytes + 16);
    }
    return w.take();
}

Result<MoovFirstLayout> lay_out_moov_first(std::span<const Mp4Track> tracks,
                                           std::span<const SampleRef> order, ChunkOffsets offsets) {
    MoovFirstLayout layout;
    // Zero offsets still give moov its final size, since the offset width is fixed for both
    // passes.
    std::vector<std::vector<std::uint64_t>> chunk_offsets(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        chunk_offsets[t].assign(tracks[t].samples.size(), 0);
        // Track durations are already in movie ticks, so taking the largest needs no conversion.
        layout.duration_ms = std::max(layout.duration_ms, tracks[t].duration);
    }
    for (const SampleRef& ref : order) {
        layout.payload_bytes += tracks[ref.track].samples[ref.sample].size;
    }

    const std::vector<std::uint8_t> ftyp = write_ftyp();
    const std::vector<std::uint8_t> mdat = mdat_header(layout.payload_bytes);
    Result<std::vector<std::uint8_t>> sizing = write_moov(tracks, chunk_offsets, offsets);
    if (!sizing) {
        return fail(sizing.error());
    }

    // The first payload starts right after the head: ftyp, the sized moov, then the mdat header.
    std::uint64_t position = ftyp.size() + sizing->size() + mdat.size();
    std::uint64_t last_offset = 0;
    for (const SampleRef& ref : order) {
        chunk_offsets[ref.track][ref.sample] = position;
        last_offset = position;
        position += tracks[ref.track].samples[ref.sample].size;
    }
    // Positions only grow along the order, so checking the last offset covers them all. The retry
    // with bits64 cannot recurse again, because this test requires bits32.
    if (offsets == ChunkOffsets::bits32 && last_offset > 0xFFFF'FFFFull) {
        // The estimate was too low (large sample entries taken from a source file, say).
        return lay_out_moov_first(tracks, order, ChunkOffsets::bits64);
    }
    Result<std::vector<std::uint8_t>> moov = write_moov(tracks, chunk_offsets, offsets);
    if (!moov) {
        return fail(moov.error());
    }

    layout.head.reserve(ftyp.size() + moov->size() + mdat.size());
    layout.head.insert(layout.head.end(), ftyp.begin(), ftyp.end());
    layout.head.insert(layout.head.end(), moov->begin(), moov->end());
    layout.head.insert(layout.head.end(), mdat.begin(), mdat.end());
    layout.file_bytes = layout.head.size() + layout.payload_bytes;
    return layout;
}

Result<void> write_moov_first(ByteSink& sink, const MoovFirstLayout& layout,
                              std::span<const Mp4Track> tracks, std::span<const SampleRef> order,
                              const PayloadSource& payload) {
    // The head goes out first, so the offsets it holds line up with the sample bytes that follow.
    if (Result<void> written = sink.write(layout.head); !written) {
        return written;
    }
    for (const SampleRef& ref : order) {
        Result<std::span<const std::uint8_t>> bytes = payload(ref);
        if (!bytes) {
            return fail(std::move(bytes.error()));
        }
        // The table holds the low 32 bits of a clip packet's length; write what it announces.
        const std::uint32_t size = tracks[ref.track].samples[ref.sample].size;
        // A longer payload is cut to the table size. A shorter one fails as invalid_data, because
        // the offsets already written would no longer match.
        if (bytes->size() < size) {
            return fail(sample_size_changed, ErrorKind::invalid_data);
        }
        if (Result<void> written = sink.write(bytes->first(size)); !written) {
            return written;
        }
    }
    return {};
}

}  // namespace nurvo::mp4
