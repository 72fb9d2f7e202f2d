/*
 * Serialises the movie header box from a list of tracks and, for each track, the file offsets of
 * its samples. write_moov first runs check_ranges, so a value too wide for its 32-bit field fails
 * the call before any byte is built. It then writes mvhd and one trak per track. Each trak nests
 * tkhd, an optional edit list, the media header, the handler, the media information with the
 * sample table, and for audio a udta name. Only the first min(tracks, offset lists) tracks get a
 * trak, while the movie duration and next track id come from all tracks.
 */
#include "mux/mp4/moov.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "mux/mp4/box_writer.h"

namespace nurvo::mp4 {
namespace {

constexpr std::uint64_t u32_limit = std::uint64_t{1} << 32;
// Packs the ISO 639 code und as three 5-bit letters, each being the letter minus 0x60: 21<<10 |
// 14<<5 | 4 = 0x55C4.
constexpr std::uint16_t language_und = ('u' - 0x60) << 10 | ('n' - 0x60) << 5 | ('d' - 0x60);

// Builds the shared error for an out-of-range field, e.g. "media duration too large for a 32-bit
// MP4 field".
tl::unexpected<Error> too_large(std::string_view what) {
    return fail(fmt::format("{} too large for a 32-bit MP4 field", what), ErrorKind::invalid_input);
}

// Every value the boxes keep in 32 bits, checked before anything is written.
Result<void> check_ranges(std::span<const Mp4Track> tracks, std::size_t trak_count) {
    // Timescale is checked only for tracks that will get a trak. The movie duration below is taken
    // from every track, as mvhd does.
    for (std::size_t i = 0; i < trak_count; ++i) {
        if (tracks[i].timescale == 0) {
            return fail("track timescale is 0", ErrorKind::invalid_input);
        }
    }
    std::uint64_t movie_duration = 0;
    for (const Mp4Track& track : tracks) {
        movie_duration = std::max(movie_duration, track.duration);
    }
    if (movie_duration >= u32_limit) {
        return too_large("movie duration");
    }
    // Checks run in reporting order: track duration, then each edit, then media duration. The
    // first failure is the one returned.
    for (std::size_t i = 0; i < trak_count; ++i) {
        const Mp4Track& track = tracks[i];
        if (track.duration >= u32_limit) {
            return too_large("track duration");
        }
        for (const Mp4Edit& edit : track.edits) {
            if (edit.segment_duration >= u32_limit) {
                return too_large("edit duration");
            }
        }
        if (track.media_duration >= u32_limit) {
            return too_large("media duration");
        }
    }
    return {};
}

void matrix(BoxWriter& w) {
    // Writes the unity transform: 1.0 in 16.16 fixed point on the diagonal, and 1.0 in 2.30 for
    // the last entry.
    for (std::uint32_t value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
        w.u32(value);
    }
}

void mvhd(BoxWriter& w, std::uint64_t duration, std::size_t track_count) {
    std::size_t box = w.open_full("mvhd", 0, 0);
    w.u32(0);  // creation time
    w.u32(0);  // modification time
    w.u32(movie_timescale);
    // The cast is exact because check_ranges has already refused any movie duration at or above
    // 2^32.
    w.u32(static_cast<std::uint32_t>(duration));
    w.u32(0x00010000);  // rate 1.0
    w.u16(0x0100);      // volume 1.0
    w.u16(0);
    w.zeros(8);
    matrix(w);
    w.zeros(24);                                         // pre-defined
    // Set one above the number of tracks handed in. With ids numbered from 1 upward, as in the
    // clip tests, this id is unused.
    w.u32(static_cast<std::uint32_t>(track_count + 1));  // next track id
    w.close(box);
}

void tkhd(BoxWriter& w, const Mp4Track& track) {
    // The caller's flags are kept and bit 2 is always added. Bit 1 comes only from track_flags.
    std::size_t box = w.open_full("tkhd", 0, track.track_flags | 2u);  // 2: in movie
    w.u32(0);                                                          // creation time
    w.u32(0);                                                          // modification time
    w.u32(track.track_id);
    w.u32(0);
    w.u32(static_cast<std::uint32_t>(track.duration));
    w.zeros(8);
    w.u16(0);                         // layer
    // Every audio track shares alternate group 1, so players treat them as choices for one slot.
    // Video stays in group 0.
    w.u16(track.audio ? 1 : 0);       // alternate group
    w.u16(track.audio ? 0x0100 : 0);  // volume
    w.u16(0);
    matrix(w);
    // Width and height go in the integer half of a 16.16 value, e.g. 320 becomes 0x01400000.
    w.u32((track.width & 0xFFFFu) << 16);  // 16.16 fixed point
    w.u32((track.height & 0xFFFFu) << 16);
    w.close(box);
}

void edts(BoxWriter& w, const Mp4Track& track) {
    std::size_t edts_box = w.open("edts");
    std::size_t elst = w.open_full("elst", 0, 0);
    w.u32(static_cast<std::uint32_t>(track.edits.size()));
    for (const Mp4Edit& edit : track.edits) {
        w.u32(static_cast<std::uint32_t>(edit.segment_duration));
        w.u32(static_cast<std::uint32_t>(edit.media_time));  // -1 becomes 0xFFFFFFFF
        w.u16(1);                                            // media rate
        w.u16(0);
    }
    w.close(elst);
    w.close(edts_box);
}

// Entry count, then (sample count, value) for each run of equal values.
template <class Field>
void run_lengths(BoxWriter& w, const std::vector<Mp4Sample>& samples, Field field) {
    // The entry count is reserved first and patched once the runs are known. Durations 3000, 3000,
    // 1500 give two entries, (2, 3000) and (1, 1500). An empty sample list writes only a count of
    // 0.
    const std::size_t count_at = w.size();
    w.u32(0);
    std::uint32_t entries = 0;
    std::size_t i = 0;
    while (i < samples.size()) {
        const auto value = field(samples[i]);
        std::size_t j = i + 1;
        while (j < samples.size() && field(samples[j]) == value) {
            ++j;
        }
        w.u32(static_cast<std::uint32_t>(j - i));
        // Negative composition offsets are stored as their two's-complement bits, which version 1
        // of ctts reads as signed.
        w.u32(static_cast<std::uint32_t>(value));
        ++entries;
        i = j;
    }
    w.patch_u32(count_at, entries);
}

void stbl(BoxWriter& w, const Mp4Track& track, const std::vector<std::uint64_t>& chunk_offsets,
          ChunkOffsets offsets) {
    const std::vector<Mp4Sample>& samples = track.samples;
    std::size_t stbl_box = w.open("stbl");

    std::size_t stsd = w.open_full("stsd", 0, 0);
    // Writes one sample description: the caller's ready-made sample entry, copied as is.
    w.u32(1);
    w.bytes(track.sample_entry);
    w.close(stsd);

    std::size_t stts = w.open_full("stts", 0, 0);
    run_lengths(w, samples, [](const Mp4Sample& s) { return s.duration; });
    w.close(stts);

    const bool any_offset = std::any_of(samples.begin(), samples.end(), [](const Mp4Sample& s) {
        return s.composition_offset != 0;
    });
    // ctts is left out when every offset is 0. It uses version 1 only if some offset is negative.
    if (any_offset) {
        const bool any_negative =
            std::any_of(samples.begin(), samples.end(),
                        [](const Mp4Sample& s) { return s.composition_offset < 0; });
        std::size_t ctts = w.open_full("ctts", any_negative ? 1 : 0, 0);
        run_lengths(w, samples, [](const Mp4Sample& s) { return s.composition_offset; });
        w.close(ctts);
    }

    const bool any_non_sync =
        std::any_of(samples.begin(), samples.end(), [](const Mp4Sample& s) { return !s.sync; });
    // stss is written only for video with at least one non-sync sample; without stss every sample
    // counts as sync. Entries are 1-based sample numbers, so a keyframe at index 0 is written as
    // 1.
    if (!track.audio && any_non_sync) {
        std::size_t stss = w.open_full("stss", 0, 0);
        const std::size_t count_at = w.size();
        w.u32(0);
        std::uint32_t sync_count = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].sync) {
                w.u32(static_cast<std::uint32_t>(i + 1));
                ++sync_count;
            }
        }
        w.patch_u32(count_at, sync_count);
        w.close(stss);
    }

    std::size_t stsc = w.open_full("stsc", 0, 0);
    w.u32(1);  // one entry: every chunk holds one sample of description 1
    w.u32(1);
    w.u32(1);
    w.u32(1);
    w.close(stsc);

    std::size_t stsz = w.open_full("stsz", 0, 0);
    w.u32(0);  // sizes differ: listed below
    w.u32(static_cast<std::uint32_t>(samples.size()));
    for (const Mp4Sample& sample : samples) {
        w.u32(sample.size);
    }
    w.close(stsz);

    // Since every chunk holds one sample, chunk_offsets gives one file position per sample, in
    // sample order.
    if (offsets == ChunkOffsets::bits64) {
        std::size_t co64 = w.open_full("co64", 0, 0);
        w.u32(static_cast<std::uint32_t>(chunk_offsets.size()));
        for (std::uint64_t offset : chunk_offsets) {
            w.u64(offset);
        }
        w.close(co64);
    } else {
        std::size_t stco = w.open_full("stco", 0, 0);
        w.u32(static_cast<std::uint32_t>(chunk_offsets.size()));
        for (std::uint64_t offset : chunk_offsets) {
            w.u32(static_cast<std::uint32_t>(offset));  // the caller chose 32 bits: low bits
        }
        w.close(stco);
    }
    w.close(stbl_box);
}

void trak(BoxWriter& w, const Mp4Track& track, const std::vector<std::uint64_t>& chunk_offsets,
          ChunkOffsets offsets) {
    std::size_t trak_box = w.open("trak");
    tkhd(w, track);
    if (!track.edits.empty()) {
        edts(w, track);
    }

    std::size_t mdia = w.open("mdia");
    std::size_t mdhd = w.open_full("mdhd", 0, 0);
    w.u32(0);  // creation time
    w.u32(0);  // modification time
    w.u32(track.timescale);
    w.u32(static_cast<std::uint32_t>(track.media_duration));
    w.u16(language_und);
    w.u16(0);
    w.close(mdhd);

    std::size_t hdlr = w.open_full("hdlr", 0, 0);
    // Writes pre_defined 0, the handler type and three reserved words, then the track name ending
    // in a zero byte.
    w.u32(0);
    w.type(track.audio ? "soun" : "vide");
    w.zeros(12);
    w.bytes(track.name);
    w.u8(0);
    w.close(hdlr);

    std::size_t minf = w.open("minf");
    if (track.audio) {
        std::size_t smhd = w.open_full("smhd", 0, 0);
        w.zeros(4);  // balance, reserved
        w.close(smhd);
    } else {
        std::size_t vmhd = w.open_full("vmhd", 0, 1);
        w.zeros(8);  // graphics mode, opcolor
        w.close(vmhd);
    }
    std::size_t dinf = w.open("dinf");
    std::size_t dref = w.open_full("dref", 0, 0);
    w.u32(1);
    w.close(w.open_full("url ", 0, 1));  // media in this file
    w.close(dref);
    w.close(dinf);
    stbl(w, track, chunk_offsets, offsets);
    w.close(minf);
    w.close(mdia);

    // Audio tracks also carry their name in udta/name, without the terminating zero used in hdlr.
    if (track.audio) {
        std::size_t udta = w.open("udta");
        std::size_t name = w.open("name");
        w.bytes(track.name);
        w.close(name);
        w.close(udta);
    }
    w.close(trak_box);
}

}  // namespace

Result<std::vector<std::uint8_t>> write_moov(
    std::span<const Mp4Track> tracks, std::span<const std::vector<std::uint64_t>> chunk_offsets,
    ChunkOffsets offsets) {
    // A track without a matching offset list, or an offset list without a track, is skipped.
    const std::size_t trak_count = std::min(tracks.size(), chunk_offsets.size());
    if (Result<void> checked = check_ranges(tracks, trak_count); !checked) {
        // Passes check_ranges' error through unchanged, before any box is started.
        return fail(checked.error());
    }
    std::uint64_t movie_duration = 0;
    // Only a capacity hint: the writer still grows if the boxes need more.
    std::size_t estimate = 1024;
    for (const Mp4Track& track : tracks) {
        movie_duration = std::max(movie_duration, track.duration);
        estimate += 1024 + track.sample_entry.size() + track.samples.size() * 28;
    }

    BoxWriter w;
    w.reserve(estimate);
    std::size_t moov = w.open("moov");
    // tracks.size(), not trak_count, sets the next track id.
    mvhd(w, movie_duration, tracks.size());
    for (std::size_t i = 0; i < trak_count; ++i) {
        trak(w, tracks[i], chunk_offsets[i], offsets);
    }
    w.close(moov);
    return w.take();
}

}  // namespace nurvo::mp4
