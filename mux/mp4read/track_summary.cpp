/*
 * Summarises one trak box as an Mp4TrackInfo by walking its child boxes. tkhd gives the picture
 * size, mdia/mdhd the media timescale and duration, and hdlr the handler type. minf/stbl gives the
 * codec, sample count, sync sample count and chunk offsets. summarise gives nullopt as soon as a
 * required box is absent, unparsable or too short, and parse_trak turns that into a bad_trak
 * invalid_data failure. parse_trak takes the next trak from the caller's TrakIterator and gives
 * nullopt only when none is left.
 */
#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/track_boxes.h"

namespace nurvo::mp4read {
namespace {

std::optional<Mp4TrackInfo> summarise(Bytes trak) {
    Mp4TrackInfo info;
    const auto tkhd = find_box(trak, box_type("tkhd"));
    if (!tkhd) {
        return std::nullopt;
    }
    const auto header = detail::parse_tkhd(*tkhd);
    if (!header) {
        return std::nullopt;
    }
    info.width = header->width;
    info.height = header->height;
    // Only the presence of edts is recorded; its edit list is not parsed here.
    info.has_edit_list = find_box(trak, box_type("edts")).has_value();

    const auto mdia = find_box(trak, box_type("mdia"));
    if (!mdia) {
        return std::nullopt;
    }
    const auto mdhd = find_box(*mdia, box_type("mdhd"));
    // A missing mdhd and one that fails to parse both reject the whole trak.
    const auto media = mdhd ? detail::parse_mdhd(*mdhd) : std::nullopt;
    if (!media) {
        return std::nullopt;
    }
    info.media_timescale = media->timescale;
    info.media_duration = media->duration;

    const auto hdlr = find_box(*mdia, box_type("hdlr"));
    // The handler type sits at payload offset 8, after version/flags and a four-byte field, so at
    // least 12 bytes are needed to read offsets 8 to 11.
    if (!hdlr || hdlr->size() < 12) {
        return std::nullopt;
    }
    info.handler = type_text(hdlr->subspan(8, 4));

    const auto minf = find_box(*mdia, box_type("minf"));
    const auto stbl = minf ? find_box(*minf, box_type("stbl")) : std::nullopt;
    if (!stbl) {
        return std::nullopt;
    }
    const auto stsd = find_box(*stbl, box_type("stsd"));
    // Offset 12 is the type of the first sample entry, after version/flags, the entry count and
    // that entry's size; at least 16 bytes are needed to read offsets 12 to 15.
    if (!stsd || stsd->size() <= 15) {
        return std::nullopt;
    }
    info.codec = type_text(stsd->subspan(12, 4));

    const auto stsz = find_box(*stbl, box_type("stsz"));
    // The sample count follows version/flags and the fixed sample size, at offset 8, so 12 bytes
    // are the minimum.
    if (!stsz || stsz->size() <= 11) {
        return std::nullopt;
    }
    info.sample_count = read_u32(*stsz, 8);

    // stss is optional: when it is absent or shorter than 8 bytes, has_sync_table and
    // sync_sample_count are not set here.
    if (const auto stss = find_box(*stbl, box_type("stss")); stss && stss->size() > 7) {
        info.has_sync_table = true;
        info.sync_sample_count = read_u32(*stss, 4);
    }

    // Without a chunk offset table the trak is rejected, even though every other field was read.
    const auto offsets = detail::find_chunk_offsets(*stbl);
    if (!offsets) {
        return std::nullopt;
    }
    info.chunk_offsets.reserve(offsets->size());
    for (std::uint32_t i = 0; i < offsets->size(); ++i) {
        info.chunk_offsets.push_back((*offsets)[i]);
    }
    return info;
}

}  // namespace

std::optional<Result<Mp4TrackInfo>> parse_trak(TrakIterator& traks) {
    const auto trak = traks.next();
    if (!trak) {
        return std::nullopt;
    }
    auto info = summarise(*trak);
    if (!info) {
        // Every way summarise can fail is reported as invalid data, never as an OS error, so
        // callers treat the file as unreadable for good.
        return Result<Mp4TrackInfo>(fail(errors::bad_trak, ErrorKind::invalid_data));
    }
    return Result<Mp4TrackInfo>(std::move(*info));
}

}  // namespace nurvo::mp4read
