#pragma once
// Reading the structure of an MP4 file without decoding media: a summary of the movie and its
// tracks for listings, and the complete sample tables for copying samples into a new file.
// Anything that cannot be understood fails with a short invalid-data error; operating-system
// errors (open, read, a file ending early) come through as they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "mux/mp4read/box.h"

namespace nurvo::mp4read {

// The largest `moov` read_file accepts: long session recordings carry sample tables of this
// order. `ftyp` has a far smaller limit.
inline constexpr std::uint64_t max_moov_bytes = 256ull << 20;
inline constexpr std::uint64_t max_ftyp_bytes = 64ull << 20;
// Samples of all tracks of one file together that read_track_samples expands.
inline constexpr std::uint64_t max_samples_per_file = 20'000'000;

struct Mp4TrackInfo {
    std::string handler;  // "vide", "soun", ...
    std::string codec;    // type of the first sample entry: "avc1", "mp4a", ...
    std::vector<std::uint64_t> chunk_offsets;
    bool has_sync_table = false;
    std::uint32_t sync_sample_count = 0;
    std::uint64_t media_duration = 0;
    std::uint32_t media_timescale = 0;
    std::uint32_t sample_count = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool has_edit_list = false;
};

struct Mp4Info {
    std::string major_brand;  // empty without an ftyp of at least 4 payload bytes
    std::vector<Mp4TrackInfo> tracks;
    std::uint64_t movie_duration = 0;  // movie timescale units
    std::uint32_t movie_timescale = 0;
    bool moov_before_mdat = false;  // no mdat came before the moov
};

struct Mp4SourceEdit {
    std::uint64_t segment_duration = 0;  // movie timescale units
    std::int64_t media_time = 0;         // track ticks; -1 is an empty edit
};

struct Mp4SourceSample {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    std::uint32_t duration = 0;           // track ticks
    std::int32_t composition_offset = 0;  // track ticks
    bool sync = false;

    bool operator==(const Mp4SourceSample&) const = default;
};

struct Mp4SourceTrack {
    std::string handler;
    std::vector<std::uint8_t> sample_entry;  // the whole first sample entry box
    std::string name;
    std::vector<Mp4SourceEdit> edits;
    std::vector<Mp4SourceSample> samples;  // decode order
    std::uint32_t timescale = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool enabled = false;
};

// Reads the top-level boxes of the file at `path` and summarises its `moov`. Only the `ftyp`
// and `moov` payloads are read.
Result<Mp4Info> read_file(const std::filesystem::path& path);
// The same through a file already open.
Result<Mp4Info> read_file(const os::ReadableFile& file);

Result<Mp4Info> parse_moov(Bytes moov_payload, std::string major_brand, bool moov_before_mdat);

// The `trak` children of a moov payload, one at a time.
class TrakIterator {
  public:
    explicit TrakIterator(Bytes moov_payload) noexcept
        : moov_(moov_payload), cursor_{moov_payload, 0} {}

    // The next trak's payload; none when there are no more.
    std::optional<Bytes> next() noexcept;
    Bytes moov() const noexcept { return moov_; }

    // Samples claimed by every trak of the movie together, counted once before the first track
    // is expanded, and the samples expanded so far.
    std::optional<std::uint64_t> claimed_samples;
    std::uint64_t expanded_samples = 0;

  private:
    Bytes moov_;
    BoxCursor cursor_;
};

// The next track's summary; none after the last. Every failure is "bad trak".
std::optional<Result<Mp4TrackInfo>> parse_trak(TrakIterator& traks);

// The next track with its complete sample table; none after the last. Every failure is
// "unsupported or damaged track" and ends the iteration for the caller.
std::optional<Result<Mp4SourceTrack>> read_track_samples(TrakIterator& traks);

// All tracks of a moov payload with their sample tables, or the first failure.
Result<std::vector<Mp4SourceTrack>> read_all_track_samples(Bytes moov_payload);

}  // namespace nurvo::mp4read
