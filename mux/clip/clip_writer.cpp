/*
 * Turns a clip's video and audio samples into MP4 tracks, chooses 32- or 64-bit chunk offsets from
 * the payload size, and writes the file moov-first through `mp4::write_moov_first`. `clip_tracks`
 * and `write_clip` skip empty audio tracks by the same rule, so a `SampleRef`'s track index
 * selects the same track in both the track list and the payload list. `write_clip` checks its
 * input, interleaves the samples, lays out the file and then streams each payload from the
 * borrowed spans. `write_clip_file` wraps this in a buffered file writer and deletes the file when
 * any step after creating it fails.
 */
#include "mux/clip/clip_writer.h"

#include <vector>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "mux/mp4/moov_first.h"
#include "mux/mp4/sample_entry.h"

namespace nurvo::clip {

// Here limit is 2^32 − 65,584 = 4,294,901,712. For example, 4,000,000,000 payload bytes and
// 10,000,000 samples give 4,320,000,000, which reaches the limit, so the result is bits64.
mp4::ChunkOffsets clip_chunk_offsets(std::uint64_t payload_bytes, std::uint64_t sample_count) {
    // 32 + P + 32 n + 65,552 >= 2^32, kept free of overflow.
    constexpr std::uint64_t limit = (std::uint64_t{1} << 32) - 32 - 65'552;
    // The first two tests keep the third from overflowing. Below limit/32 samples, 32 × count
    // stays below limit, and the payload is below limit too, so their sum fits easily in 64 bits.
    if (payload_bytes >= limit || sample_count >= limit / 32 ||
        payload_bytes + 32 * sample_count >= limit) {
        return mp4::ChunkOffsets::bits64;
    }
    return mp4::ChunkOffsets::bits32;
}

std::vector<mp4::Mp4Track> clip_tracks(const ClipContent& content) {
    std::vector<mp4::Mp4Track> tracks;
    tracks.push_back(mp4::video_sample_entry(content.format.avcc, content.format.width,
                                             content.format.height, mp4::video_timescale,
                                             content.video.table));
    // Empty tracks are skipped here and again in `write_clip`, so the tracks and payloads line up
    // index by index.
    for (const ClipAudioTrack& track : content.audio) {
        if (track.samples.empty()) {
            continue;
        }
        // Track ids follow the position in `tracks`. Video is id 1, the first kept audio track is
        // id 2, and so on, whatever the audio track numbers are.
        const auto track_id = static_cast<std::uint32_t>(tracks.size() + 1);
        // `tracks` holds only the video while the first non-empty audio track is added, so that
        // track alone is enabled.
        const mp4::TrackEnabled enabled =
            tracks.size() == 1 ? mp4::TrackEnabled::yes : mp4::TrackEnabled::no;
        // The name's characters are viewed as bytes in place, without a copy.
        const std::span<const std::uint8_t> name(
            reinterpret_cast<const std::uint8_t*>(track.name.data()), track.name.size());
        tracks.push_back(mp4::audio_sample_entry(
            track_id, track.audio_specific_config, name, track.timescale, track.bitrate_bps,
            track.channel_count, track.start_offset_ticks, track.samples.table, enabled));
    }
    return tracks;
}

Result<ClipFileStats> write_clip(ByteSink& sink, const ClipContent& content) {
    // All timescales are checked before the tracks are built or anything reaches the sink. A zero
    // rate fails even on a track that would be skipped for having no samples.
    for (const ClipAudioTrack& track : content.audio) {
        if (track.timescale == 0) {
            return fail("audio sample rate is 0", ErrorKind::invalid_input);
        }
    }

    // The tracks and, per track in the same order, the payloads that go into the file.
    const std::vector<mp4::Mp4Track> tracks = clip_tracks(content);
    // Index 0 is the video. Each non-empty audio track follows in the same order that
    // `clip_tracks` gave it a track.
    std::vector<std::span<const std::span<const std::uint8_t>>> payloads;
    payloads.push_back(content.video.payloads);
    ClipFileStats stats;
    stats.video_frames = content.video.size();
    for (const ClipAudioTrack& track : content.audio) {
        if (!track.samples.empty()) {
            payloads.push_back(track.samples.payloads);
            stats.audio_frames += track.samples.size();
        }
    }

    // `payload_bytes` is summed from the sample tables over the interleaved order. It only feeds
    // the chunk-offset estimate; the exact size comes from the layout.
    const std::vector<mp4::SampleRef> order = mp4::interleave(tracks);
    std::uint64_t payload_bytes = 0;
    for (const mp4::SampleRef& ref : order) {
        payload_bytes += tracks[ref.track].samples[ref.sample].size;
    }
    Result<mp4::MoovFirstLayout> layout =
        mp4::lay_out_moov_first(tracks, order, clip_chunk_offsets(payload_bytes, order.size()));
    if (!layout) {
        return fail(layout.error());
    }

    // The callback borrows `payloads` by reference and is used only within the `write_moov_first`
    // call below.
    const mp4::PayloadSource payload =
        [&](mp4::SampleRef ref) -> Result<std::span<const std::uint8_t>> {
        return payloads[ref.track][ref.sample];
    };
    if (Result<void> written = mp4::write_moov_first(sink, *layout, tracks, order, payload);
        !written) {
        return fail(written.error());
    }
    // Byte count and duration come from the computed layout, not from counting what the sink
    // received.
    stats.bytes = layout->file_bytes;
    stats.duration_ms = layout->duration_ms;
    return stats;
}

Result<ClipFileStats> write_clip_file(const std::filesystem::path& path, const ClipContent& content,
                                      const os::FileCreator& create) {
    Result<std::unique_ptr<os::WritableFile>> file = create(path);
    if (!file) {
        return fail(file.error());
    }
    // The lambda gives the writer its own scope. The writer owns the moved file, so it is
    // destroyed before `remove_file` runs on failure.
    auto written = [&]() -> Result<ClipFileStats> {
        os::BufferedFileWriter writer(std::move(*file), write_buffer_bytes, writeback_step_bytes);
        Result<ClipFileStats> stats = write_clip(writer, content);
        if (!stats) {
            return stats;
        }
        // Stats are returned only when `finish` also succeeds. A failure here counts as a failed
        // write and removes the file.
        if (Result<void> finished = writer.finish(); !finished) {
            return fail(finished.error());
        }
        return stats;
    }();
    // This is reached only after `create` succeeded, so a path that could not be created is never
    // removed.
    if (!written) {
        (void)os::remove_file(path);  // ours since the create above; nothing else to do on failure
    }
    return written;
}

}  // namespace nurvo::clip
