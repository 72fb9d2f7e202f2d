/*
 * Reads a source MP4's moov and sample tables, then copies a chosen time range into a new
 * moov-first MP4 without decoding. read_source walks the top-level boxes to the moov, takes the
 * timescale and duration from its mvhd and collects each track's samples. copy_range passes that
 * through cut_range and writer_tracks and lays the file out in the interleaved sample order. It
 * checks that every kept sample lies inside the source and only then opens the output. The writer
 * pulls each sample's bytes through one SampleReader, whose buffer and progress counters last for
 * the whole copy.
 */
#include "export/trim/copy_range.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "core/os/readable_file.h"
#include "mux/mp4/moov_first.h"
#include "mux/mp4read/box.h"
#include "mux/mp4read/errors.h"

namespace nurvo::exporter::trim {

namespace {

constexpr std::size_t write_buffer_bytes = 1'048'576;

// Steps from box to box by each header's size, starting at offset 0, until a moov is found;
// top-level boxes before it are skipped unread.
Result<std::vector<std::uint8_t>> read_moov_payload(const ::nurvo::os::ReadableFile& file,
                                                    std::uint64_t length) {
    std::uint64_t offset = 0;
    for (;;) {
        // The offset > length - 8 test runs only once length < 8 is excluded, so the subtraction
        // cannot wrap. In a 100-byte file the walk stops at offset 93, where no 8-byte header
        // fits.
        if (length < 8 || offset > length - 8) {
            return fail(mp4read::errors::no_moov, ErrorKind::invalid_data);
        }
        Result<mp4read::BoxHeader> header = mp4read::read_box_header(file, offset, length);
        if (!header) {
            return fail(std::move(header.error()));
        }
        if (header->type == mp4read::box_type("moov")) {
            // Checked before the vector is sized, so a damaged size cannot demand a huge
            // allocation.
            if (header->size > mp4read::max_moov_bytes) {
                return fail("moov too large", ErrorKind::invalid_data);
            }
            // The payload starts after the header, so the moov's children begin at position 0 of
            // the returned vector.
            std::vector<std::uint8_t> payload(header->size - header->header_length);
            if (auto read = file.read_exact_at(offset + header->header_length, payload); !read) {
                return fail(std::move(read.error()));
            }
            return payload;
        }
        offset += header->size;
    }
}

// Uses the first mvhd child of moov, where byte 0 is the version. Version 1 has 8-byte creation
// and modification times, so the timescale sits at 20 and a 64-bit duration at 24 (32 bytes
// needed). Version 0 has 4-byte times, which puts the timescale at 12 and a 32-bit duration at 16
// (20 bytes needed). Any other version or a shorter payload fails as bad_mvhd.
Result<void> read_mvhd(mp4read::Bytes moov, SourceMovie& movie) {
    mp4read::BoxCursor cursor{moov, 0};
    while (auto box = mp4read::next_box(cursor)) {
        if (box->type != mp4read::box_type("mvhd")) {
            continue;
        }
        const mp4read::Bytes p = box->payload;
        if (!p.empty() && p[0] == 1 && p.size() >= 32) {
            movie.timescale = mp4read::read_u32(p, 20);
            movie.duration = mp4read::read_u64(p, 24);
        } else if (!p.empty() && p[0] == 0 && p.size() >= 20) {
            movie.timescale = mp4read::read_u32(p, 12);
            movie.duration = mp4read::read_u32(p, 16);
        } else {
            return fail(mp4read::errors::bad_mvhd, ErrorKind::invalid_data);
        }
        return {};
    }
    return fail(mp4read::errors::missing_mvhd, ErrorKind::invalid_data);
}

std::uint64_t sample_end(const mp4read::Mp4SourceSample& sample) {
    return sample.offset + sample.size;  // offsets are 64-bit, sizes 32-bit: no overflow
}

// The copy's reads: one open source, one reused buffer, and the progress counters.
class SampleReader {
  public:
    // The reader holds progress by reference, so the callback must outlive it. total is the sum of
    // all sizes to be copied, and length is the source's size when the copy began.
    SampleReader(const ::nurvo::os::ReadableFile& file, std::uint64_t length, std::uint64_t total,
                 const std::function<void(float)>& progress)
        : file_(file), length_(length), total_(total), progress_(progress) {}

    // The returned span points into the reused buffer and stays valid only until the next call.
    Result<std::span<const std::uint8_t>> read_at(const mp4read::Mp4SourceSample& sample) {
        // Checked before the buffer grows: a damaged table cannot make it allocate gigabytes.
        if (sample.offset > length_ || sample.size > length_ - sample.offset) {
            return fail(cut_short_text(length_, sample_end(sample)), ErrorKind::unexpected_eof);
        }
        buffer_.resize(sample.size);
        if (auto read = file_.read_exact_at(sample.offset, buffer_); !read) {
            // Only an end-of-file error is reworded; any other read error passes through
            // unchanged.
            if (read.error().message == ::nurvo::os::end_of_file_message) {
                // The file shrank since its length was read.
                const Result<std::uint64_t> now = file_.size();
                // When the size cannot be read again, the length seen at the start is quoted.
                return fail(cut_short_text(now ? *now : length_, sample_end(sample)),
                            ErrorKind::unexpected_eof);
            }
            return fail(std::move(read.error()));
        }
        copied_ += sample.size;
        // The last read is not the end: 1 is reported once, when the file is whole.
        if (copied_ < total_ && copied_ - reported_ > total_ / 100 + 1) {
            // With 10,000,000 bytes to copy, a report is made only after more than 100,001 bytes
            // since the last one, so there are fewer than 100 reports before the final 1.0.
            reported_ = copied_;
            progress_(static_cast<float>(static_cast<double>(copied_) /
                                         static_cast<double>(std::max<std::uint64_t>(total_, 1))));
        }
        return std::span<const std::uint8_t>(buffer_);
    }

  private:
    const ::nurvo::os::ReadableFile& file_;
    std::uint64_t length_;
    std::uint64_t total_;
    const std::function<void(float)>& progress_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t copied_ = 0;
    std::uint64_t reported_ = 0;
};

}  // namespace

std::string cut_short_text(std::uint64_t file_bytes, std::uint64_t needed_bytes) {
    return fmt::format(
        "the clip file is cut short: it ends after {} bytes, but its media data needs {}",
        file_bytes, needed_bytes);
}

// Opens the path once and reads everything through the overload below.
Result<SourceMovie> read_source(const std::filesystem::path& input) {
    Result<::nurvo::os::ReadableFile> file = ::nurvo::os::ReadableFile::open_regular(input);
    if (!file) {
        return fail(std::move(file.error()));
    }
    return read_source(*file);
}

Result<SourceMovie> read_source(const ::nurvo::os::ReadableFile& input) {
    Result<std::uint64_t> length = input.size();
    if (!length) {
        return fail(std::move(length.error()));
    }
    Result<std::vector<std::uint8_t>> moov = read_moov_payload(input, *length);
    if (!moov) {
        return fail(std::move(moov.error()));
    }
    SourceMovie movie;
    if (auto mvhd = read_mvhd(*moov, movie); !mvhd) {
        return fail(std::move(mvhd.error()));
    }
    // read_track_samples yields nothing once the trak boxes are exhausted; an error for a damaged
    // track ends the read at that track.
    mp4read::TrakIterator traks(*moov);
    while (auto track = mp4read::read_track_samples(traks)) {
        if (!*track) {
            return fail(std::move(track->error()));
        }
        movie.tracks.push_back(std::move(**track));
    }
    return movie;
}

Result<Copied> copy_range(const std::filesystem::path& input, const std::filesystem::path& output,
                          std::uint64_t start_ms, std::optional<std::uint64_t> end_ms,
                          const std::function<void(float)>& progress,
                          const OutputOpener& open_output) {
    Result<::nurvo::os::ReadableFile> source = ::nurvo::os::ReadableFile::open_regular(input);
    if (!source) {
        return fail(std::move(source.error()));
    }
    return copy_range(*source, output, start_ms, end_ms, progress, open_output);
}

// Every check that can fail on the source (moov, range, layout, truncation) runs before
// open_output, so a failing source never opens the output.
Result<Copied> copy_range(const ::nurvo::os::ReadableFile& input,
                          const std::filesystem::path& output, std::uint64_t start_ms,
                          std::optional<std::uint64_t> end_ms,
                          const std::function<void(float)>& progress,
                          const OutputOpener& open_output) {
    Result<SourceMovie> movie = read_source(input);
    if (!movie) {
        return fail(std::move(movie.error()));
    }
    Result<Cut> cut = cut_range(*movie, start_ms, end_ms);
    if (!cut) {
        return fail(std::move(cut.error()));
    }
    Result<std::vector<mp4::Mp4Track>> tracks = writer_tracks(*cut);
    if (!tracks) {
        return fail(std::move(tracks.error()));
    }
    // The interleaved order fixes where each sample sits in mdat. The sum of its sizes picks 32-
    // or 64-bit chunk offsets and becomes the reader's progress total.
    const std::vector<mp4::SampleRef> order = mp4::interleave(*tracks);
    std::uint64_t payload_bytes = 0;
    for (const mp4::SampleRef& ref : order) {
        payload_bytes += (*tracks)[ref.track].samples[ref.sample].size;
    }
    Result<mp4::MoovFirstLayout> layout =
        mp4::lay_out_moov_first(*tracks, order, chunk_offsets_for(payload_bytes, order.size()));
    if (!layout) {
        return fail(std::move(layout.error()));
    }

    Result<std::uint64_t> length = input.size();
    if (!length) {
        return fail(std::move(length.error()));
    }
    // A file cut short (a copy or a download that stopped) is named before anything is written.
    std::uint64_t needed = 0;
    // Each writer track holds a contiguous run of source samples from first_sample, so ref.sample
    // is offset by it to find the source sample. The largest end over all of them is how many
    // bytes the source must have.
    for (const mp4::SampleRef& ref : order) {
        const TrimTrack& kept = cut->tracks[ref.track];
        needed = std::max(
            needed,
            sample_end(movie->tracks[kept.source_track].samples[kept.first_sample + ref.sample]));
    }
    if (needed > *length) {
        return fail(cut_short_text(*length, needed), ErrorKind::unexpected_eof);
    }
    Result<::nurvo::os::OutputFile> created = open_output(output);
    if (!created) {
        return fail(std::move(created.error()));
    }
    ::nurvo::os::BufferedFileWriter writer(std::move(*created), write_buffer_bytes);
    SampleReader reader(input, *length, payload_bytes, progress);
    // The lambda captures the reader, cut and movie by reference and is called by write_moov_first
    // in the interleaved order; each call overwrites the span returned by the previous one.
    const mp4::PayloadSource payload = [&](mp4::SampleRef ref) {
        const TrimTrack& kept = cut->tracks[ref.track];
        const mp4read::Mp4SourceTrack& from = movie->tracks[kept.source_track];
        return reader.read_at(from.samples[kept.first_sample + ref.sample]);
    };
    if (auto written = mp4::write_moov_first(writer, *layout, *tracks, order, payload); !written) {
        return fail(std::move(written.error()));
    }
    // Flushes the buffer. Progress reaches 1.0 only after this, since the reader itself never
    // reports the end.
    if (auto finished = writer.finish(); !finished) {
        return fail(std::move(finished.error()));
    }
    progress(1.0F);
    // The byte count and duration come from the layout, not from measuring the written file.
    return Copied{layout->file_bytes, layout->duration_ms};
}

}  // namespace nurvo::exporter::trim
