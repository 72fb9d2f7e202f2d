#pragma once
// The re-encode's two ends: a source that decodes the clip to NV12 frames and 16-bit PCM, and a
// sink that encodes them to H.264 and AAC in an MP4 file. Times are in 100 ns units.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "core/os/readable_file.h"
#include "core/support/result.h"
#include "export/output_opener.h"
#include "export/plan.h"

namespace nurvo::exporter {

enum class StreamKind : std::uint8_t { video, audio };

struct PcmFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;  // 1 or 2, interleaved 16-bit
};

// What the source decodes to, once opened.
struct DecodedFormat {
    std::uint32_t width = 0;  // of decoded frames
    std::uint32_t height = 0;
    double frame_rate = 60.0;        // the source's; 60 when it does not say
    std::optional<PcmFormat> audio;  // none: the export has no audio
};

// One decoded frame, lent until the next read: rows of `stride` bytes, the chroma plane from
// row `plane_rows` on.
struct DecodedFrame {
    std::int64_t time = 0;
    std::int64_t duration = 0;  // 0 when unknown
    std::span<const std::uint8_t> bytes;
    std::size_t stride = 0;
    std::size_t plane_rows = 0;
};

struct DecodedPcm {
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::span<const std::uint8_t> bytes;  // interleaved 16-bit little-endian
};

struct StreamEnded {
    StreamKind stream = StreamKind::video;
};

struct StreamTick {
    StreamKind stream = StreamKind::video;
    std::int64_t time = 0;
};

using SourceRead = std::variant<DecodedFrame, DecodedPcm, StreamEnded, StreamTick>;

// The clip a source decodes: the file the job opened when it began, which the source reads
// through (never opening the path again: the clip may be renamed or removed while the job runs),
// and its path, for messages.
struct SourceClip {
    const std::filesystem::path& path;
    const ::nurvo::os::ReadableFile& file;
};

class DecodedSource {
  public:
    virtual ~DecodedSource() = default;
    // Opens the clip, asking for frames of the planned size (a source may deliver another).
    // The file stays open until the source is dropped.
    virtual Result<DecodedFormat> open(const SourceClip& clip, std::uint32_t width,
                                       std::uint32_t height) = 0;
    virtual Result<void> seek(std::int64_t time) = 0;
    virtual Result<SourceRead> read() = 0;
    // Stops delivering a stream.
    virtual void deselect(StreamKind stream) = 0;

  protected:
    DecodedSource() = default;
    DecodedSource(const DecodedSource&) = default;
    DecodedSource& operator=(const DecodedSource&) = default;
};

// What the sink is asked to write.
struct SinkFormat {
    std::uint32_t width = 0;  // of the frames it is given, tightly packed NV12
    std::uint32_t height = 0;
    std::uint32_t frame_rate = 0;
    std::uint32_t video_bitrate = 0;  // constant bitrate, Main profile
    std::uint32_t audio_bitrate = 0;
    std::optional<PcmFormat> audio;
};

class EncodingSink {
  public:
    virtual ~EncodingSink() = default;
    // Creates the file at `output`. When the audio cannot be encoded the sink may leave it out:
    // the returned value tells whether audio is written.
    virtual Result<bool> open(const std::filesystem::path& output, const SinkFormat& format) = 0;
    virtual Result<void> write_video(std::span<const std::uint8_t> nv12, std::int64_t time,
                                     std::int64_t duration) = 0;
    virtual Result<void> write_audio(std::span<const std::uint8_t> pcm, std::int64_t time,
                                     std::int64_t duration) = 0;
    virtual Result<void> stream_tick(StreamKind stream, std::int64_t time) = 0;
    // Drains the encoders and completes the file.
    virtual Result<void> finish() = 0;

  protected:
    EncodingSink() = default;
    EncodingSink(const EncodingSink&) = default;
    EncodingSink& operator=(const EncodingSink&) = default;
};

// A platform's pair, made fresh for each attempt.
struct TranscodeBinding {
    std::function<Result<std::unique_ptr<DecodedSource>>()> make_source;
    std::function<Result<std::unique_ptr<EncodingSink>>()> make_sink;
};

// This platform's binding; its sinks open their output file with `open_output` where the
// platform's writer can take a file opened for it.
TranscodeBinding platform_transcode_binding(const OutputOpener& open_output = create_output);

}  // namespace nurvo::exporter
