/*
 * Opens an MP4 file, steps over its top-level boxes by header, and hands the moov payload to
 * parse_moov. On the way it keeps the major brand from ftyp and notes whether an mdat header came
 * before the moov. parse_moov reads the movie timescale and duration from mvhd, then gathers each
 * trak through TrakIterator and parse_trak, stopping at the first track error.
 */
#include <utility>
#include <vector>

#include "core/os/readable_file.h"
#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"

namespace nurvo::mp4read {
namespace {

// Reads everything after the header; callers check header.size against a cap first, so the cast
// and the allocation stay bounded.
Result<std::vector<std::uint8_t>> read_payload(const os::ReadableFile& file, std::uint64_t offset,
                                               const BoxHeader& header) {
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(header.size - header.header_length));
    if (auto read = file.read_exact_at(offset + header.header_length, payload); !read) {
        return fail(std::move(read.error()));
    }
    return payload;
}

}  // namespace

Result<Mp4Info> read_file(const std::filesystem::path& path) {
    auto file = os::ReadableFile::open_regular(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    return read_file(*file);
}

Result<Mp4Info> read_file(const os::ReadableFile& file) {
    auto length = file.size();
    if (!length) {
        return fail(std::move(length.error()));
    }
    std::string major_brand;
    bool mdat_seen = false;
    std::uint64_t offset = 0;
    // Every header's end lies within the file, so the offset never passes its length.
    while (*length - offset >= 8) {
        auto header = read_box_header(file, offset, *length);
        if (!header) {
            return fail(std::move(header.error()));
        }
        if (header->type == box_type("ftyp")) {
            // ftyp and moov are read whole into memory, so each has its own size cap; mdat and
            // other boxes are only stepped over.
            if (header->size > max_ftyp_bytes) {
                return fail(errors::box_too_large, ErrorKind::invalid_data);
            }
            auto payload = read_payload(file, offset, *header);
            if (!payload) {
                return fail(std::move(payload.error()));
            }
            // The major brand is the first four payload bytes; a shorter ftyp leaves it empty.
            major_brand =
                payload->size() >= 4 ? type_text(Bytes(*payload).first(4)) : std::string();
        } else if (header->type == box_type("mdat")) {
            mdat_seen = true;
        } else if (header->type == box_type("moov")) {
            if (header->size > max_moov_bytes) {
                return fail(errors::box_too_large, ErrorKind::invalid_data);
            }
            auto payload = read_payload(file, offset, *header);
            if (!payload) {
                return fail(std::move(payload.error()));
            }
            // The first moov ends the walk and nothing after it is read; moov_before_mdat is true
            // when no mdat header was passed on the way.
            return parse_moov(*payload, std::move(major_brand), !mdat_seen);
        }
        // Each header is at least its own length and ends inside the file, so the offset grows and
        // stays at or below the length; a size-0 box lands exactly on the end.
        offset += header->size;
    }
    // Reached when the end, or fewer than 8 trailing bytes, comes before any moov.
    return fail(errors::no_moov, ErrorKind::invalid_data);
}

Result<Mp4Info> parse_moov(Bytes moov_payload, std::string major_brand, bool moov_before_mdat) {
    const auto mvhd = find_box(moov_payload, box_type("mvhd"));
    if (!mvhd) {
        return fail(errors::missing_mvhd, ErrorKind::invalid_data);
    }
    Mp4Info info;
    info.major_brand = std::move(major_brand);
    info.moov_before_mdat = moov_before_mdat;
    // Version 1 has 64-bit creation and modification times, which puts the timescale at 20 and a
    // 64-bit duration at 24 and needs 32 bytes; version 0 has 32-bit times, timescale at 12 and
    // duration at 16, needing 20. Any other version or a shorter payload is bad mvhd.
    if (!mvhd->empty() && (*mvhd)[0] == 1 && mvhd->size() >= 32) {
        info.movie_timescale = read_u32(*mvhd, 20);
        info.movie_duration = read_u64(*mvhd, 24);
    } else if (!mvhd->empty() && (*mvhd)[0] == 0 && mvhd->size() >= 20) {
        info.movie_timescale = read_u32(*mvhd, 12);
        info.movie_duration = read_u32(*mvhd, 16);
    } else {
        return fail(errors::bad_mvhd, ErrorKind::invalid_data);
    }
    TrakIterator traks(moov_payload);
    // parse_trak yields nothing once no trak is left and otherwise a result; one failed trak fails
    // the whole parse.
    while (auto track = parse_trak(traks)) {
        if (!*track) {
            return fail(std::move(track->error()));
        }
        info.tracks.push_back(std::move(**track));
    }
    return info;
}

std::optional<Bytes> TrakIterator::next() noexcept {
    // Children of other types are skipped, and the cursor keeps its place between calls so each
    // call returns the next trak.
    while (auto box = next_box(cursor_)) {
        if (box->type == box_type("trak")) {
            return box->payload;
        }
    }
    return std::nullopt;
}

}  // namespace nurvo::mp4read
