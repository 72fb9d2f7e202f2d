#pragma once
// Writes a saved clip as one MP4 file, front to back in one pass: ftyp, moov (built twice to
// learn its size), then mdat with every sample in decode-time order. Payloads go from the
// ring's shared buffers straight to the sink.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/media_types/media_packet.h"
#include "core/os/writable_file.h"
#include "core/support/byte_sink.h"
#include "core/support/result.h"
#include "mux/clip/clip_audio.h"
#include "mux/clip/clip_samples.h"
#include "mux/mp4/moov.h"
#include "mux/mp4/track.h"

namespace nurvo::clip {

inline constexpr std::size_t write_buffer_bytes = 1'048'576;
// The disk starts on each stretch this long as soon as it is written, while the rest follows
// (see os::BufferedFileWriter), so forcing the clip to disk at the end waits for little more
// than the last stretch.
inline constexpr std::uint64_t writeback_step_bytes = 8 * 1'048'576;

struct ClipFileStats {
    std::uint64_t bytes = 0;        // the whole file
    std::uint64_t duration_ms = 0;  // the longest track's
    std::uint64_t video_frames = 0;
    std::uint64_t audio_frames = 0;  // over every audio track
};

// 64-bit chunk offsets once 32 + payload + 32 bytes per sample + 65,552 reaches 2^32: an
// estimate made before the moov exists that errs towards 64 bits.
mp4::ChunkOffsets clip_chunk_offsets(std::uint64_t payload_bytes, std::uint64_t sample_count);

struct ClipContent {
    const VideoFormat& format;
    const ClipSamples& video;               // mp4::video_timescale ticks
    std::span<const ClipAudioTrack> audio;  // ascending track number
};

// The file's tracks: the video is track 1; audio tracks without samples are left out, the others
// become tracks 2, 3, ... with only the first enabled. Each track's sample table is copied from
// its clip samples; the MP4 track name of an audio track is its name.
std::vector<mp4::Mp4Track> clip_tracks(const ClipContent& content);

// Writes the tracks of `clip_tracks`. Fails with "audio sample rate is 0" or a writer error
// before anything is written, or with the sink's error.
Result<ClipFileStats> write_clip(ByteSink& sink, const ClipContent& content);

// Creates (or truncates) `path` through `create`, writes the clip through a 1 MiB buffer, forces
// it to disk and closes it. The file's name is left to the caller to make durable (a part file
// about to be renamed needs no flush of its own name, only the final one does). On failure the
// file is removed (a failure to remove it is ignored).
Result<ClipFileStats> write_clip_file(const std::filesystem::path& path, const ClipContent& content,
                                      const os::FileCreator& create = os::create_disk_file);

}  // namespace nurvo::clip
