/*
 * Implements the Linux encoding sink. open builds an x264 encoder and, when the source has sound
 * and an AAC encoder can be made, an AAC encoder, then a recording writer whose tracks are
 * described by the encoder's parameter sets and a built AudioSpecificConfig. write_video copies
 * each NV12 picture into a pooled frame and feeds the encoder, and write_audio gathers PCM and
 * encodes it in 1024-frame blocks. Every encoded packet goes to the writer, with sound held back
 * until the first picture is written. open must succeed before any other call, because they use
 * the encoders and writer it makes; finish drains both encoders before the writer completes the
 * file.
 */
#include "export/linux/libav_sink.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/os/file.h"
#include "core/os/writable_file.h"
#include "export/transcode.h"
#include "media/audio/aac_encoder.h"
#include "media/linux/audio/libav_aac_encoder.h"
#include "media/linux/video/nv12_frame.h"
#include "media/linux/video/x264_encoder.h"
#include "media/video/annexb_rewrite.h"
#include "mux/annexb/avcc.h"
#include "mux/record/recording_writer.h"

namespace nurvo::exporter {

namespace {

// Samples per channel in one AAC-LC frame; it sets both the block size in encode_audio and every
// audio packet's duration.
constexpr std::uint32_t aac_frame = 1024;

// The two-byte AudioSpecificConfig of AAC-LC at `rate` with `channels`.
std::vector<std::uint8_t> audio_specific_config(std::uint32_t rate, std::uint16_t channels) {
    // AAC's sampling-frequency table; a rate's position in it is the 4-bit index written into the
    // config.
    constexpr std::uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    // 15 is the escape index, and it stays when the rate is not in the table.
    std::uint32_t index = 15;
    for (std::uint32_t i = 0; i < std::size(rates); ++i) {
        if (rates[i] == rate) {
            index = i;
        }
    }
    if (index == 15) {
        // An explicit rate: 24 bits after the escape index.
        return {static_cast<std::uint8_t>(2 << 3 | 0x7),
                static_cast<std::uint8_t>(0x80 | (rate >> 17)),
                static_cast<std::uint8_t>(rate >> 9), static_cast<std::uint8_t>(rate >> 1),
                static_cast<std::uint8_t>((rate & 1) << 7 | channels << 3)};
    }
    // Object type 2 (AAC-LC) fills the top 5 bits, followed by the index and the channel count.
    // For example, 48000 Hz stereo has index 3, giving 0x11 then 0x90.
    return {static_cast<std::uint8_t>(2 << 3 | index >> 1),
            static_cast<std::uint8_t>((index & 1) << 7 | channels << 3)};
}

class LibavSink final : public EncodingSink {
  public:
    explicit LibavSink(OutputOpener open_output) : open_output_(std::move(open_output)) {}

    // Returns whether sound will be encoded. If the AAC encoder cannot be made, that is not an
    // error: the file simply has no audio track.
    Result<bool> open(const std::filesystem::path& output, const SinkFormat& format) override {
        format_ = format;
        gpu::EncoderPlan plan;
        plan.preset = "balanced";
        plan.fps = format.frame_rate;
        plan.bitrate_kbps = format.video_bitrate / 1000;
        plan.max_bitrate_kbps = plan.bitrate_kbps;
        // A keyframe every two seconds; at 30 fps this is a GOP of 60 frames. The maximum bitrate
        // equal to the target keeps the rate constant.
        plan.gop_frames = format.frame_rate * 2;
        plan.b_frames = 2;
        media::X264Options options;
        options.global_header = true;
        options.constant_bitrate_bps = format.video_bitrate;
        options.low_delay = false;
        Result<media::X264Encoder> video =
            media::make_x264_encoder(plan, video::Size{format.width, format.height}, options);
        if (!video) {
            return fail(step_error("h264 type", video.error().message));
        }
        video_ = std::move(video->encoder);
        // The SPS and PPS found in this header build the track's avcC record, and open fails
        // without both.
        Result<std::vector<std::uint8_t>> header = video_->sequence_header();
        if (!header) {
            return fail(step_error("h264 type", header.error().message));
        }
        const video::ParameterSets sets = video::find_parameter_sets(*header);
        if (!sets.sps || !sets.pps) {
            return fail(step_error("h264 type", "the encoder gave no parameter sets"));
        }
        auto avcc = annexb::avcc_record(*sets.sps, *sets.pps);
        if (!avcc) {
            return fail(step_error("h264 type", "its parameter sets cannot be read"));
        }
        // Frame duration in microseconds: 30 fps gives 33,333. A frame rate of 0 is taken as 1 so
        // the division cannot fail.
        const VideoFormat video_format{*avcc,
                                       1'000'000 / std::max<std::uint32_t>(format.frame_rate, 1),
                                       format.width, format.height};

        std::vector<record::RecordingAudioTrack> tracks;
        if (format.audio) {
            // 12,000 bytes/s below 128 kbit/s, else 16,000.
            const std::uint32_t bytes_per_second = format.audio_bitrate < 128'000 ? 12'000 : 16'000;
            // The encoder runs at 96,000 or 128,000 bit/s; the requested audio_bitrate only
            // chooses between the two.
            auto aac = media::make_libav_aac_encoder_at(
                bytes_per_second * 8, format.audio->sample_rate, format.audio->channels);
            if (aac) {
                audio_ = std::move(*aac);
                // Bytes per sample frame of interleaved 16-bit PCM. Stereo gives 4, so one AAC
                // block is 4,096 bytes.
                bytes_per_frame_ = std::size_t{format.audio->channels} * 2;
                tracks.push_back(record::RecordingAudioTrack{
                    AudioFormat{
                        audio_specific_config(format.audio->sample_rate, format.audio->channels),
                        format.audio->sample_rate, bytes_per_second * 8, format.audio->channels},
                    "", 0});
            }
        }
        Result<record::RecordingWriter> writer =
            record::RecordingWriter::create(output, video_format, std::move(tracks),
                                            writable_opener(), record::Placement::exact_path);
        if (!writer) {
            return fail(step_error("create the output file", writer.error().message));
        }
        writer_.emplace(std::move(*writer));
        return audio_ != nullptr;
    }

    Result<void> write_video(std::span<const std::uint8_t> nv12, std::int64_t time,
                             std::int64_t duration) override {
        Result<std::shared_ptr<media::Nv12Frame>> frame = free_frame();
        if (!frame) {
            return fail(step_error("frame copy", frame.error().message));
        }
        AVFrame* picture = (*frame)->frame();
        const std::size_t w = format_.width;
        const std::size_t h = format_.height;
        // Expects `nv12` packed with rows of exactly width bytes and chroma starting at width ×
        // height (2,073,600 for 1080p). It copies h luma rows, then h/2 rows of interleaved
        // chroma, into frame rows that are linesize apart.
        for (std::size_t row = 0; row < h; ++row) {
            std::memcpy(picture->data[0] + row * picture->linesize[0], nv12.data() + row * w, w);
        }
        for (std::size_t row = 0; row < h / 2; ++row) {
            std::memcpy(picture->data[1] + row * picture->linesize[1], nv12.data() + (h + row) * w,
                        w);
        }
        if (auto fed = video_->feed(*frame, time, duration); !fed) {
            return fail(step_error("encode", fed.error().message));
        }
        // Moves out whatever packets the encoder has ready, which may be none while its lookahead
        // fills.
        return take_video();
    }

    Result<void> write_audio(std::span<const std::uint8_t> pcm, std::int64_t time,
                             std::int64_t) override {
        if (!audio_) {
            return {};
        }
        if (!audio_start_) {
            // Only the first chunk's time is kept; later times are ignored, because packet times
            // come from counting encoded frames from this anchor.
            audio_start_ = time;
        }
        pcm_.insert(pcm_.end(), pcm.begin(), pcm.end());
        return encode_audio(false);
    }

    Result<void> stream_tick(StreamKind, std::int64_t) override {
        return {};  // a gap in an MP4 track needs no marker
    }

    Result<void> finish() override {
        // Video is drained and taken first, so the first picture reaches the writer and releases
        // any held sound before the last audio packets follow it.
        if (auto drained = video_->drain(); !drained) {
            return fail(step_error("finish the file", drained.error().message));
        }
        if (auto taken = take_video(); !taken) {
            return taken;
        }
        if (auto encoded = encode_audio(true); !encoded) {
            return encoded;
        }
        Result<std::optional<record::RecordingSummary>> summary = writer_->finish();
        if (!summary) {
            return fail(step_error("finish the file", summary.error().message));
        }
        // An empty summary means the writer never received a picture.
        if (!*summary) {
            return fail(step_error("finish the file", "no video frame was encoded"));
        }
        return {};
    }

  private:
    // A frame of the pool that the encoder no longer holds, or a new one.
    Result<std::shared_ptr<media::Nv12Frame>> free_frame() {
        // A frame is reused only when nothing outside this pool still references it. Otherwise a
        // new frame is added, so the pool grows to the largest number the encoder holds at once.
        for (const std::shared_ptr<media::Nv12Frame>& frame : frames_) {
            if (!frame->held_elsewhere()) {
                return frame;
            }
        }
        Result<std::shared_ptr<media::Nv12Frame>> made =
            media::Nv12Frame::make(video::Size{format_.width, format_.height});
        if (made) {
            frames_.push_back(*made);
        }
        return made;
    }

    // Loops until take_output yields something other than an EncodedSample.
    Result<void> take_video() {
        for (;;) {
            Result<video::EncoderOutput> output = video_->take_output();
            if (!output) {
                return fail(step_error("encode", output.error().message));
            }
            const auto* sample = std::get_if<video::EncodedSample>(&*output);
            if (sample == nullptr) {
                return {};
            }
            video::RewrittenOutput rewritten = rewriter_.rewrite(sample->bytes);
            MediaPacket packet;
            packet.payload = std::move(rewritten.payload);
            // Encoder times are in 100 ns units, so dividing by 10 gives microseconds. A missing
            // decode time falls back to the presentation time.
            packet.pts_us = sample->sample_time / 10;
            packet.dts_us = sample->decode_time.value_or(sample->sample_time) / 10;
            packet.kind = PacketKind::video;
            packet.keyframe = rewritten.keyframe;
            if (auto pushed = writer_->push_video(packet); !pushed) {
                return fail(step_error("encode", pushed.error().message));
            }
            video_pushed_ = true;
            // Runs after every picture, but only the first call finds held packets.
            if (auto released = release_held_audio(); !released) {
                return released;
            }
        }
    }

    // The writer starts its file at the first picture and drops the sound that comes before
    // it. The video encoder hands its first picture out only after a lookahead of many frames
    // (0.3 s and more), while the sound of those frames is already encoded: held here until
    // then, it is written, and the writer keeps what lies from the first picture on.
    Result<void> push_audio(MediaPacket packet) {
        if (!video_pushed_) {
            held_audio_.push_back(std::move(packet));
            return {};
        }
        if (auto pushed = writer_->push_audio(packet); !pushed) {
            return fail(step_error("encode", pushed.error().message));
        }
        return {};
    }

    Result<void> release_held_audio() {
        // Moved out first because push_audio now writes straight through. clear() leaves the
        // moved-from vector in a known empty state.
        std::vector<MediaPacket> held = std::move(held_audio_);
        held_audio_.clear();
        for (MediaPacket& packet : held) {
            if (auto pushed = push_audio(std::move(packet)); !pushed) {
                return pushed;
            }
        }
        return {};
    }

    // Encodes every whole 1024-frame block held; at the end, the rest padded with silence and the
    // encoder's last frames.
    Result<void> encode_audio(bool last) {
        const std::size_t block = aac_frame * bytes_per_frame_;
        // block is 0 when open made no AAC encoder.
        if (!audio_ || block == 0) {
            return {};
        }
        // Stereo example: 10,000 bytes left at the end are resized to 12,288, so the last 2,288
        // bytes are silence.
        if (last && pcm_.size() % block != 0) {
            pcm_.resize((pcm_.size() / block + 1) * block, 0);
        }
        // Mid-stream, 10,000 stereo bytes give a whole of 8,192, encoded as 2,048 frames; the
        // other 1,808 bytes wait for the next call.
        const std::size_t whole = pcm_.size() / block * block;
        std::vector<SharedBytes> frames;
        if (whole > 0) {
            auto encoded = audio_->encode(std::span(pcm_).first(whole), 0,
                                          static_cast<std::uint32_t>(whole / bytes_per_frame_));
            if (!encoded) {
                return fail(step_error("encode", encoded.error().message));
            }
            frames = std::move(*encoded);
            pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(whole));
        }
        if (last) {
            auto drained = audio_->drain();
            if (!drained) {
                return fail(step_error("encode", drained.error().message));
            }
            frames.insert(frames.end(), drained->begin(), drained->end());
        }
        const auto rate = static_cast<std::int64_t>(format_.audio->sample_rate);
        const auto priming = static_cast<std::int64_t>(audio_->priming_samples());
        for (SharedBytes& bytes : frames) {
            MediaPacket packet;
            packet.payload = std::move(bytes);
            const std::int64_t start_us = audio_start_.value_or(0) / 10;
            // The encoder's output starts with its priming: input sample s decodes at
            // s + priming, so frame n starts at input sample n × 1024 − priming.
            const auto first_sample =
                static_cast<std::int64_t>(audio_frames_ * aac_frame) - priming;
            // With a priming of 1024 at 48 kHz and a start of 0, frame 0 gets −21,333 µs and frame
            // 1 gets 0. The writer later drops what lies before the first picture.
            packet.pts_us = start_us + first_sample * 1'000'000 / rate;
            packet.dts_us = packet.pts_us;
            // 21,333 µs at 48 kHz; the integer division truncates.
            packet.duration_us =
                static_cast<std::int64_t>(aac_frame * 1'000'000ull / format_.audio->sample_rate);
            packet.kind = PacketKind::audio;
            packet.track = 0;
            ++audio_frames_;
            if (auto pushed = push_audio(std::move(packet)); !pushed) {
                return pushed;
            }
        }
        return {};
    }

    // The writer's file, opened through the sink's opener.
    ::nurvo::os::FileCreator writable_opener() const {
        // The returned function captures `this`, so it calls this sink's opener and must not
        // outlive the sink.
        return [this](const std::filesystem::path& path)
                   -> Result<std::unique_ptr<::nurvo::os::WritableFile>> {
            Result<::nurvo::os::OutputFile> opened = open_output_(path);
            if (!opened) {
                return fail(std::move(opened.error()));
            }
            return ::nurvo::os::as_writable(std::move(*opened));
        };
    }

    OutputOpener open_output_;
    SinkFormat format_;
    std::unique_ptr<video::AsyncH264Encoder> video_;
    std::vector<std::shared_ptr<media::Nv12Frame>> frames_;  // the encoder keeps references
    std::unique_ptr<audio::AacEncoder> audio_;
    std::size_t bytes_per_frame_ = 0;
    video::AnnexBRewriter rewriter_;
    std::optional<record::RecordingWriter> writer_;
    // PCM short of a whole block, carried over between write_audio calls.
    std::vector<std::uint8_t> pcm_;
    std::optional<std::int64_t> audio_start_;
    // Audio frames handed out so far, drained ones included; each frame's start time is derived
    // from this count.
    std::uint64_t audio_frames_ = 0;
    bool video_pushed_ = false;            // the writer has its first picture
    std::vector<MediaPacket> held_audio_;  // encoded sound waiting for it
};

}  // namespace

// The sink does nothing until open is called.
std::unique_ptr<EncodingSink> make_libav_sink(OutputOpener open_output) {
    return std::make_unique<LibavSink>(std::move(open_output));
}

}  // namespace nurvo::exporter
