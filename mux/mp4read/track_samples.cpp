// The complete sample table of a track. Every table is checked against its box before anything
// is expanded, run-length tables are read in place, and the result is allocated only once the
// chunk layout is known to account for every sample, so a small damaged or hostile moov cannot
// make the reader allocate much more than the moov itself.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/utf8.h"
#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/track_boxes.h"

namespace nurvo::mp4read {
namespace {

using detail::complete_entry_count;

// stts or ctts, one value per sample in decode order, read from the box as the samples go.
class RunTable {
  public:
    // repeat_last is used for stts, and zero for ctts.
    enum class PastEnd { repeat_last, zero };

    RunTable() noexcept = default;
    // entries must already have been checked with complete_entry_count, so every read in next()
    // stays inside payload.
    RunTable(Bytes payload, std::uint32_t entries, PastEnd past_end) noexcept
        : payload_(payload), entries_(entries), past_end_(past_end) {}

    // Entries with a count of 0 are skipped. For example, stts {1, 100}, {2, 200}, {0, 999} yields
    // 100, 200, 200, then 200, 200 once the entries run out.
    std::uint32_t next() noexcept {
        while (left_in_entry_ == 0 && entry_ < entries_) {
            left_in_entry_ = read_u32(payload_, 8 + std::size_t{entry_} * 8);
            value_ = read_u32(payload_, 12 + std::size_t{entry_} * 8);
            ++entry_;
        }
        if (left_in_entry_ == 0) {
            // If no value was ever read, last_ is still 0, so an empty stts gives durations of 0.
            return past_end_ == PastEnd::repeat_last ? last_ : 0;
        }
        --left_in_entry_;
        last_ = value_;
        return value_;
    }

  private:
    Bytes payload_;
    std::uint32_t entries_ = 0;
    PastEnd past_end_ = PastEnd::zero;
    std::uint32_t entry_ = 0;
    std::uint32_t left_in_entry_ = 0;
    std::uint32_t value_ = 0;
    std::uint32_t last_ = 0;
};

// Which stsc entry applies to each chunk: the last entry in the list whose first chunk is at or
// below the chunk's number. That is the last position whose suffix minimum of first chunks is at
// or below it, and those minima never decrease, so one pointer walks them.
class ChunkRuns {
  public:
    // For stsc first chunks 1, 3, 2, scanning from the end gives suffix minima [1, 2, 2].
    ChunkRuns(Bytes stsc, std::uint32_t entries) : stsc_(stsc), suffix_minimum_(entries) {
        std::uint32_t minimum = UINT32_MAX;
        for (std::uint32_t i = entries; i-- > 0;) {
            minimum = std::min(minimum, first_chunk(i));
            suffix_minimum_[i] = minimum;
        }
    }

    // Samples in chunk `number` (1-based); chunks must be asked for in increasing order.
    std::uint32_t samples_in(std::uint64_t number) noexcept {
        // applicable_ counts the leading positions whose suffix minimum is at or below number. The
        // last of them is the applicable entry. Because chunk numbers only rise, the pointer never
        // needs to move back.
        while (applicable_ < suffix_minimum_.size() && suffix_minimum_[applicable_] <= number) {
            ++applicable_;
        }
        // A chunk numbered below every entry's first chunk holds no samples.
        if (applicable_ == 0) {
            return 0;
        }
        // Samples per chunk is the second field of the 12-byte entry.
        return read_u32(stsc_, 8 + (applicable_ - 1) * 12 + 4);
    }

  private:
    std::uint32_t first_chunk(std::uint32_t index) const noexcept {
        return read_u32(stsc_, 8 + std::size_t{index} * 12);
    }

    Bytes stsc_;
    std::vector<std::uint32_t> suffix_minimum_;
    std::size_t applicable_ = 0;
};

// Invalid UTF-8 is replaced first, then trailing NULs are removed.
std::string text_without_trailing_zeros(Bytes bytes) {
    std::string text = utf8::replace_invalid(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

// A missing edts or elst gives an empty list. An elst whose entries run past its box gives none,
// which fails the track.
std::optional<std::vector<Mp4SourceEdit>> read_edits(Bytes trak) {
    std::vector<Mp4SourceEdit> edits;
    const auto edts = find_box(trak, box_type("edts"));
    const auto elst = edts ? find_box(*edts, box_type("elst")) : std::nullopt;
    if (!elst) {
        return edits;
    }
    // Version 1 entries are 20 bytes: a 64-bit duration and media time plus the rate. Any other
    // version is read as 12-byte version 0 entries.
    const bool wide = !elst->empty() && (*elst)[0] == 1;
    const std::size_t entry_bytes = wide ? 20 : 12;
    const auto count = complete_entry_count(*elst, entry_bytes);
    if (!count) {
        return std::nullopt;
    }
    // count has been checked against the box length, so this reservation is bounded by the elst's
    // size.
    edits.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t at = 8 + std::size_t{i} * entry_bytes;
        if (wide) {
            edits.push_back(
                {read_u64(*elst, at), static_cast<std::int64_t>(read_u64(*elst, at + 8))});
        } else {
            // The media time goes through int32, so 0xFFFFFFFF becomes -1 before widening.
            edits.push_back(
                {read_u32(*elst, at), static_cast<std::int32_t>(read_u32(*elst, at + 4))});
        }
    }
    return edits;
}

// The samples a track's stsz claims, or 0 when it has no readable stsz.
std::uint64_t claimed_samples(Bytes trak) noexcept {
    const auto mdia = find_box(trak, box_type("mdia"));
    const auto minf = mdia ? find_box(*mdia, box_type("minf")) : std::nullopt;
    const auto stbl = minf ? find_box(*minf, box_type("stbl")) : std::nullopt;
    const auto stsz = stbl ? find_box(*stbl, box_type("stsz")) : std::nullopt;
    // The count sits at byte 8, after the version, flags and fixed sample size.
    return stsz && stsz->size() >= 12 ? read_u32(*stsz, 8) : 0;
}

// samples_allowed is what remains of the per-file sample budget after earlier tracks.
std::optional<Mp4SourceTrack> read_track(Bytes trak, std::uint64_t samples_allowed) {
    Mp4SourceTrack track;
    const auto tkhd = find_box(trak, box_type("tkhd"));
    // The length check comes before parse_tkhd, so even a version 2 tkhd needs at least 4 bytes.
    if (!tkhd || tkhd->size() < 4) {
        return std::nullopt;
    }
    const auto header = detail::parse_tkhd(*tkhd);
    if (!header) {
        return std::nullopt;
    }
    track.width = header->width;
    track.height = header->height;
    track.enabled = (header->flags & 1) != 0;

    auto edits = read_edits(trak);
    if (!edits) {
        return std::nullopt;
    }
    track.edits = std::move(*edits);

    const auto mdia = find_box(trak, box_type("mdia"));
    const auto mdhd = mdia ? find_box(*mdia, box_type("mdhd")) : std::nullopt;
    const auto media = mdhd ? detail::parse_mdhd(*mdhd) : std::nullopt;
    if (!media) {
        return std::nullopt;
    }
    track.timescale = media->timescale;
    // mdia is known to exist here, because media can only be set through its mdhd.
    const auto hdlr = find_box(*mdia, box_type("hdlr"));
    if (!hdlr || hdlr->size() < 12) {
        return std::nullopt;
    }
    // The handler type follows the version, flags and four further bytes. The name follows the 24
    // fixed bytes.
    track.handler = type_text(hdlr->subspan(8, 4));
    track.name = hdlr->size() > 24 ? text_without_trailing_zeros(hdlr->subspan(24)) : std::string();
    // A udta name, when present, replaces the hdlr name.
    if (const auto udta = find_box(trak, box_type("udta"))) {
        if (const auto name = find_box(*udta, box_type("name"))) {
            track.name = text_without_trailing_zeros(*name);
        }
    }

    const auto minf = find_box(*mdia, box_type("minf"));
    const auto stbl = minf ? find_box(*minf, box_type("stbl")) : std::nullopt;
    if (!stbl) {
        return std::nullopt;
    }
    const auto stsd = find_box(*stbl, box_type("stsd"));
    if (!stsd || stsd->size() < 8) {
        return std::nullopt;
    }
    // Skips the version, flags and entry count. Only the first sample entry is kept.
    BoxCursor entries{stsd->subspan(8), 0};
    const auto entry = next_box(entries);
    if (!entry) {
        return std::nullopt;
    }
    // The copy includes the entry's box header.
    track.sample_entry.assign(entry->whole.begin(), entry->whole.end());

    // Sizes.
    const auto stsz = find_box(*stbl, box_type("stsz"));
    if (!stsz || stsz->size() < 12) {
        return std::nullopt;
    }
    const std::uint32_t fixed_size = read_u32(*stsz, 4);
    const std::uint32_t count = read_u32(*stsz, 8);
    // Rejects the track before any per-sample allocation when it alone would exceed the remaining
    // budget.
    if (count > samples_allowed) {
        return std::nullopt;
    }
    // The size table is needed only when there is no fixed size. count × 4 is computed in 64 bits.
    if (fixed_size == 0 && 12 + std::uint64_t{count} * 4 > stsz->size()) {
        return std::nullopt;
    }

    // Durations (required), composition offsets (optional), sync samples (optional).
    const auto stts = find_box(*stbl, box_type("stts"));
    if (!stts) {
        return std::nullopt;
    }
    RunTable durations;
    // An stts shorter than 8 bytes leaves durations empty, so every duration is 0 instead of an
    // error.
    if (stts->size() >= 8) {
        const auto runs = complete_entry_count(*stts, 8);
        if (!runs) {
            return std::nullopt;
        }
        durations = RunTable(*stts, *runs, RunTable::PastEnd::repeat_last);
    }
    RunTable composition_offsets;
    if (const auto ctts = find_box(*stbl, box_type("ctts"))) {
        const auto runs = complete_entry_count(*ctts, 8);
        if (!runs) {
            return std::nullopt;
        }
        composition_offsets = RunTable(*ctts, *runs, RunTable::PastEnd::zero);
    }
    const auto stss = find_box(*stbl, box_type("stss"));
    std::optional<std::uint32_t> sync_entries;
    if (stss) {
        sync_entries = complete_entry_count(*stss, 4);
        if (!sync_entries) {
            return std::nullopt;
        }
    }

    // Chunks.
    const auto offsets = detail::find_chunk_offsets(*stbl);
    if (!offsets) {
        return std::nullopt;
    }
    const auto stsc = find_box(*stbl, box_type("stsc"));
    const auto stsc_entries = stsc ? complete_entry_count(*stsc, 12) : std::nullopt;
    if (!stsc_entries) {
        return std::nullopt;
    }

    // Do the chunks account for every sample? Counted before anything per sample is allocated.
    {
        // A dry run with its own ChunkRuns, because samples_in only moves forward. A second
        // ChunkRuns is built for the fill below.
        ChunkRuns runs(*stsc, *stsc_entries);
        std::uint64_t assigned = 0;
        for (std::uint32_t chunk = 0; chunk < offsets->size() && assigned < count; ++chunk) {
            // stsc numbers chunks from 1. The min caps the last chunk, as in {1, 4} with 5
            // samples, which assigns 4 and then 1.
            assigned += std::min<std::uint64_t>(runs.samples_in(chunk + 1), count - assigned);
        }
        // For example, stsc {1, 1} with 3 chunks assigns 3 of 5 samples, so the track fails here.
        if (assigned != count) {
            return std::nullopt;
        }
    }

    // Without stss every sample is sync. With stss, only the listed samples are.
    std::vector<bool> sync(count, !stss.has_value());
    for (std::uint32_t i = 0; sync_entries && i < *sync_entries; ++i) {
        const std::uint32_t number = read_u32(*stss, 8 + std::size_t{i} * 4);
        // Numbers are 1-based. 0 and anything above count are ignored.
        if (number >= 1 && number <= count) {
            sync[number - 1] = true;
        }
    }

    track.samples.reserve(count);
    ChunkRuns runs(*stsc, *stsc_entries);
    for (std::uint32_t chunk = 0; chunk < offsets->size() && track.samples.size() < count;
         ++chunk) {
        const std::uint64_t in_chunk =
            std::min<std::uint64_t>(runs.samples_in(chunk + 1), count - track.samples.size());
        // Samples within a chunk are contiguous, each starting where the previous one ends.
        std::uint64_t offset = (*offsets)[chunk];
        for (std::uint64_t k = 0; k < in_chunk; ++k) {
            const std::size_t index = track.samples.size();
            Mp4SourceSample sample;
            sample.offset = offset;
            // index is below count, and the size table was checked at the stsz step, so this read
            // stays in the box.
            sample.size = fixed_size != 0 ? fixed_size : read_u32(*stsz, 12 + index * 4);
            sample.duration = durations.next();
            // The unsigned ctts value is reinterpreted as signed, so a stored -3000 comes back as
            // -3000.
            sample.composition_offset = static_cast<std::int32_t>(composition_offsets.next());
            sample.sync = sync[index];
            track.samples.push_back(sample);
            offset += sample.size;
        }
    }
    return track;
}

}  // namespace

// The first call sums every trak's claimed samples using a separate iterator over the same moov
// and caches the total in traks. Each call then reads the next trak, and returns an empty optional
// after the last one.
std::optional<Result<Mp4SourceTrack>> read_track_samples(TrakIterator& traks) {
    if (!traks.claimed_samples) {
        std::uint64_t claimed = 0;
        TrakIterator all(traks.moov());
        while (const auto trak = all.next()) {
            claimed += claimed_samples(*trak);
        }
        traks.claimed_samples = claimed;
    }
    const auto trak = traks.next();
    if (!trak) {
        return std::nullopt;
    }
    const auto damaged = [] {
        return Result<Mp4SourceTrack>(fail(errors::damaged_track, ErrorKind::invalid_data));
    };
    // If the claims across all traks exceed the cap, every track is reported damaged, even one
    // that would fit on its own.
    if (*traks.claimed_samples > max_samples_per_file ||
        traks.expanded_samples > max_samples_per_file) {
        return damaged();
    }
    // Passes the remaining budget, so the samples expanded across the file never exceed
    // max_samples_per_file.
    auto track = read_track(*trak, max_samples_per_file - traks.expanded_samples);
    if (!track) {
        return damaged();
    }
    traks.expanded_samples += track->samples.size();
    return Result<Mp4SourceTrack>(std::move(*track));
}

// Stops at the first damaged track and returns its error, so a caller gets either every track or
// none.
Result<std::vector<Mp4SourceTrack>> read_all_track_samples(Bytes moov_payload) {
    std::vector<Mp4SourceTrack> tracks;
    TrakIterator traks(moov_payload);
    while (auto track = read_track_samples(traks)) {
        if (!*track) {
            return fail(std::move(track->error()));
        }
        tracks.push_back(std::move(**track));
    }
    return tracks;
}

}  // namespace nurvo::mp4read
