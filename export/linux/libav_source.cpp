#include "export/linux/libav_source.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include "core/channel/channel.h"
#include "core/os/thread_name.h"
#include "export/linux/file_io.h"
#include "export/linux/frame_convert.h"
#include "export/linux/libav_handles.h"
#include "export/transcode.h"
#include "media/linux/video/av_error.h"

namespace nurvo::exporter {

namespace {

using libav::FramePtr;

std::string av_step(std::string_view step, int code) {
    return step_error(step, media::av_call_error("libav", code));
}

// 100 ns units from a stream's time base.
std::int64_t to_ticks(std::int64_t value, AVRational time_base) {
    return av_rescale_q(value, time_base, AVRational{1, 10'000'000});
}

// Decoded pictures waiting for their conversion. Each holds a buffer of the decoder's, which
// needs one per frame thread besides: a few keep the converter fed while the decoder works.
constexpr std::size_t decoded_capacity = 4;

// Converted items that may wait for the reader: enough to carry the encoder over its uneven
// pace, few enough that a paused export stops decoding after a few frames (8 frames of 1080p are
// 25 MB).
constexpr std::size_t converted_capacity = 8;

// The decoder's frame threads and the scaler's slice threads: as many as ffmpeg's own choice
// (frame threads one more than the cores this process may use, slice threads one per core), so
// that on many cores neither stage holds back libx264's threads. Under ThreadSanitizer one
// each: libavcodec's frame threads hand frames over through atomics in uninstrumented code,
// which it reports as races.
#if defined(__SANITIZE_THREAD__)
constexpr bool single_threaded_libraries = true;
#else
constexpr bool single_threaded_libraries = false;
#endif

int video_decoder_threads() {
    return single_threaded_libraries ? 1 : 0;  // 0: libavcodec sizes them from the CPU affinity
}

int scaler_threads() {
    return single_threaded_libraries ? 1 : std::max(av_cpu_count(), 1);
}

struct Stream {
    int index = -1;
    libav::CodecPtr decoder;
    std::atomic<bool> selected = false;  // cleared by the reader, read by the decoding thread
    bool flushed = false;
};

// A decoded frame on its way to the converter, a stream's end, or the decoder's failure.
struct Decoded {
    StreamKind kind = StreamKind::video;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    FramePtr frame;
    bool end = false;
    std::optional<Error> error;
};

// A converted item waiting to be handed out, or a failure in its place.
struct Pending {
    StreamKind kind = StreamKind::video;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::vector<std::uint8_t> bytes;
    bool end = false;
    std::optional<Error> error;
};

// The memory of handed-out items, kept for later items of their kind: the reader returns it,
// the converter takes it.
class SpareBytes {
  public:
    void give(StreamKind kind, std::vector<std::uint8_t> bytes) {
        if (bytes.capacity() == 0) {
            return;
        }
        const std::lock_guard lock(mutex_);
        spare_[static_cast<std::size_t>(kind)].push_back(std::move(bytes));
    }

    std::vector<std::uint8_t> take(StreamKind kind) {
        const std::lock_guard lock(mutex_);
        std::vector<std::vector<std::uint8_t>>& spare = spare_[static_cast<std::size_t>(kind)];
        if (spare.empty()) {
            return {};
        }
        std::vector<std::uint8_t> bytes = std::move(spare.back());
        spare.pop_back();
        return bytes;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> spare_[2];
};

// The source runs ahead of its reader (as a system source reader decodes on its own threads) in
// two stages on threads of its own, joined by bounded channels: "nurvo-decode" demuxes and
// decodes (libavcodec's frame threads under it), "nurvo-convert" scales the pictures to NV12
// (libswscale's slice threads under it) and converts the sound, so that decoding the next
// frames, scaling this one and encoding earlier ones overlap. Both wait when their channel is
// full (a paused export stops after a few frames). The stages start at the first read after
// open or seek; until then and after they stop, the libav objects belong to the caller's thread.
class LibavSource final : public DecodedSource {
  public:
    LibavSource() = default;
    LibavSource(const LibavSource&) = delete;
    LibavSource& operator=(const LibavSource&) = delete;
    ~LibavSource() override { stop(); }  // the stages use the members below

    Result<DecodedFormat> open(const SourceClip& clip, std::uint32_t width,
                               std::uint32_t height) override {
        path_ = clip.path;
        Result<std::unique_ptr<libav::FileIo>> io = libav::FileIo::make(clip.file);
        if (!io) {
            return fail(step_error("open the clip", io.error().message));
        }
        io_ = std::move(*io);
        AVFormatContext* raw = avformat_alloc_context();
        if (raw == nullptr) {
            return fail(step_error("open the clip", "out of memory"));
        }
        raw->pb = io_->context();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The path only names the input (and hints at its format): nothing opens it.
        if (const int code = avformat_open_input(&raw, clip.path.c_str(), nullptr, nullptr);
            code < 0) {
            return fail(read_error("open the clip", code));  // the context is freed on failure
        }
        format_.reset(raw);
        if (const int code = avformat_find_stream_info(raw, nullptr); code < 0) {
            return fail(read_error("open the clip", code));
        }
        // The first video and the first audio stream in file order.
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            const AVMediaType type = raw->streams[i]->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO && video_.index < 0) {
                video_.index = static_cast<int>(i);
            } else if (type == AVMEDIA_TYPE_AUDIO && audio_.index < 0) {
                audio_.index = static_cast<int>(i);
            }
        }
        if (video_.index < 0) {
            return fail("no video track", ErrorKind::invalid_data);
        }
        if (auto opened = open_decoder(video_); !opened) {
            return fail(step_error("select video", opened.error().message));
        }
        scaler_.emplace(width, height, scaler_threads());
        height_ = height;

        DecodedFormat format;
        format.width = width;
        format.height = height;
        const AVStream* video = raw->streams[video_.index];
        const AVRational rate =
            video->avg_frame_rate.den != 0 ? video->avg_frame_rate : video->r_frame_rate;
        format.frame_rate = rate.den != 0 && rate.num > 0 ? av_q2d(rate) : 60.0;
        if (audio_.index >= 0 && open_decoder(audio_)) {
            Result<libav::PcmConverter> pcm = libav::PcmConverter::make(*audio_.decoder);
            if (pcm) {
                pcm_.emplace(std::move(*pcm));
                format.audio = PcmFormat{static_cast<std::uint32_t>(audio_.decoder->sample_rate),
                                         static_cast<std::uint16_t>(pcm_->channels())};
            }
        }
        if (!format.audio) {
            audio_.selected = false;
        }
        return format;
    }

    Result<void> seek(std::int64_t time) override {
        stop();
        const std::int64_t target = av_rescale(time, AV_TIME_BASE, 10'000'000);
        if (const int code = av_seek_frame(format_.get(), -1, target, AVSEEK_FLAG_BACKWARD);
            code < 0) {
            return fail(av_step("seek", code));
        }
        avcodec_flush_buffers(video_.decoder.get());
        if (audio_.decoder) {
            avcodec_flush_buffers(audio_.decoder.get());
        }
        video_.flushed = false;
        audio_.flushed = false;
        ended_ = false;
        return {};
    }

    Result<SourceRead> read() override {
        if (!decode_thread_.joinable()) {
            start();
        }
        spare_.give(current_.kind, std::move(current_.bytes));  // lent until this read
        std::optional<Pending> next = converted_.receive();
        if (!next) {
            current_ = Pending{};
            return SourceRead{StreamEnded{StreamKind::video}};  // read again after the end
        }
        current_ = std::move(*next);
        if (current_.error) {
            return fail(std::move(*current_.error));
        }
        if (current_.end) {
            return SourceRead{StreamEnded{current_.kind}};
        }
        if (current_.kind == StreamKind::audio) {
            return SourceRead{DecodedPcm{current_.time, current_.duration, current_.bytes}};
        }
        return SourceRead{DecodedFrame{current_.time, current_.duration, current_.bytes,
                                       scaler_->stride(), height_}};
    }

    void deselect(StreamKind stream) override {
        (stream == StreamKind::video ? video_ : audio_).selected = false;
    }

  private:
    void start() {
        channel::Channel<Decoded> decoded = channel::bounded<Decoded>(decoded_capacity);
        channel::Channel<Pending> converted = channel::bounded<Pending>(converted_capacity);
        converted_ = std::move(converted.receiver);
        decode_thread_ =
            std::jthread([this, sender = std::move(decoded.sender)](
                             const std::stop_token& stop) mutable { decode_ahead(stop, sender); });
        convert_thread_ = std::thread(
            [this, receiver = std::move(decoded.receiver),
             sender = std::move(converted.sender)]() mutable { convert_ahead(receiver, sender); });
    }

    // Stops both stages and drops what they made: the libav objects are the caller's again.
    // The decoder stops before its next packet; closing the reader's channel fails the
    // converter's next send, and the converter then closes its own input, which fails the
    // decoder's next send.
    void stop() {
        decode_thread_.request_stop();
        converted_.close();
        if (convert_thread_.joinable()) {
            convert_thread_.join();
        }
        if (decode_thread_.joinable()) {
            decode_thread_.join();
        }
        decode_thread_ = std::jthread();
    }

    void decode_ahead(const std::stop_token& stop, channel::Sender<Decoded>& out) {
        ::nurvo::os::set_current_thread_name("nurvo-decode");
        while (!ended_ && !stop.stop_requested()) {
            Result<bool> filled = fill(out);
            if (!filled) {
                Decoded failed;
                failed.error = std::move(filled.error());
                (void)out.send(std::move(failed));
                break;
            }
            if (!*filled) {
                break;  // the converter stopped
            }
        }
        out.reset();
    }

    void convert_ahead(channel::Receiver<Decoded>& in, channel::Sender<Pending>& out) {
        ::nurvo::os::set_current_thread_name("nurvo-convert");
        while (std::optional<Decoded> item = in.receive()) {
            Pending converted;
            converted.kind = item->kind;
            converted.time = item->time;
            converted.duration = item->duration;
            converted.end = item->end;
            converted.error = std::move(item->error);
            if (item->frame) {
                converted.bytes = spare_.take(item->kind);
                Result<void> done = item->kind == StreamKind::video
                                        ? scaler_->scale(*item->frame, converted.bytes)
                                        : pcm_->convert(*item->frame, converted.bytes);
                item->frame.reset();  // the decoder's buffer back to it at once
                if (!done) {
                    converted.error = std::move(done.error());
                }
            }
            const bool failed = converted.error.has_value();
            if (out.send(std::move(converted)) != channel::SendStatus::sent || failed) {
                break;
            }
        }
        in.close();
        out.reset();
    }

    // A failure of `step` that reading the clip caused names the clip and the system's reason;
    // others are the step's.
    Error read_error(std::string_view step, int code) const {
        if (std::optional<std::string> failure = io_ ? io_->read_failure() : std::nullopt) {
            return Error{fmt::format("cannot read {}: {}", path_.string(), *failure)};
        }
        return Error{av_step(step, code)};
    }

    Result<void> open_decoder(Stream& stream) {
        const AVCodecParameters* parameters = format_->streams[stream.index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr) {
            return fail("no decoder for the stream");
        }
        stream.decoder.reset(avcodec_alloc_context3(codec));
        if (!stream.decoder) {
            return fail("out of memory");
        }
        if (const int code = avcodec_parameters_to_context(stream.decoder.get(), parameters);
            code < 0) {
            return fail(media::av_call_error("avcodec_parameters_to_context", code));
        }
        stream.decoder->pkt_timebase = format_->streams[stream.index]->time_base;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream.decoder->thread_count = video_decoder_threads();
            stream.decoder->thread_type = FF_THREAD_FRAME;
        }
        if (const int code = avcodec_open2(stream.decoder.get(), codec, nullptr); code < 0) {
            return fail(media::av_call_error("avcodec_open2", code));
        }
        stream.selected = true;
        return {};
    }

    // Reads one packet (or flushes the decoders at the end) and sends on what it decodes; false
    // when the converter stopped taking frames.
    Result<bool> fill(channel::Sender<Decoded>& out) {
        libav::PacketPtr packet(av_packet_alloc());
        if (!packet) {
            return fail(step_error("decode", "out of memory"));
        }
        const int code = av_read_frame(format_.get(), packet.get());
        if (code == AVERROR_EOF) {
            ended_ = true;
            return flush(video_, StreamKind::video, out) && flush(audio_, StreamKind::audio, out);
        }
        if (code < 0) {
            return fail(read_error("decode", code));
        }
        Stream* stream = packet->stream_index == video_.index   ? &video_
                         : packet->stream_index == audio_.index ? &audio_
                                                                : nullptr;
        if (stream == nullptr || !stream->selected) {
            return true;
        }
        if (const int sent = avcodec_send_packet(stream->decoder.get(), packet.get()); sent < 0) {
            return fail(av_step("decode", sent));
        }
        return receive(*stream, stream == &video_ ? StreamKind::video : StreamKind::audio, out);
    }

    bool flush(Stream& stream, StreamKind kind, channel::Sender<Decoded>& out) {
        if (stream.flushed) {
            return true;
        }
        stream.flushed = true;
        if (stream.decoder && stream.selected &&
            avcodec_send_packet(stream.decoder.get(), nullptr) >= 0) {
            // A decoder failing at its end only ends the stream.
            if (Result<bool> received = receive(stream, kind, out); received && !*received) {
                return false;
            }
        }
        Decoded end;
        end.kind = kind;
        end.end = true;
        return out.send(std::move(end)) == channel::SendStatus::sent;
    }

    Result<bool> receive(Stream& stream, StreamKind kind, channel::Sender<Decoded>& out) {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                return fail(step_error("decode", "out of memory"));
            }
            const int code = avcodec_receive_frame(stream.decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return true;
            }
            if (code < 0) {
                return fail(av_step("decode", code));
            }
            const AVRational time_base = format_->streams[stream.index]->time_base;
            const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                         ? frame->best_effort_timestamp
                                         : frame->pts;
            if (pts == AV_NOPTS_VALUE) {
                continue;
            }
            Decoded item;
            item.kind = kind;
            item.time = to_ticks(pts, time_base);
            if (kind == StreamKind::video) {
                item.duration =
                    frame->pkt_duration > 0 ? to_ticks(frame->pkt_duration, time_base) : 0;
            } else {
                item.duration = av_rescale(frame->nb_samples, 10'000'000, frame->sample_rate);
            }
            item.frame = std::move(frame);
            if (out.send(std::move(item)) != channel::SendStatus::sent) {
                return false;
            }
        }
    }

    std::filesystem::path path_;         // of the clip, for messages
    std::unique_ptr<libav::FileIo> io_;  // the demuxer's reads; outlives format_
    libav::FormatPtr format_;
    Stream video_;
    Stream audio_;
    std::optional<libav::Nv12Scaler> scaler_;  // the converter's while it runs
    std::optional<libav::PcmConverter> pcm_;   // likewise
    std::size_t height_ = 0;                   // of the pictures, requested at open
    bool ended_ = false;                       // the decoder's while it runs, else the caller's
    Pending current_;                          // the reader's, lent until its next read
    SpareBytes spare_;
    channel::Receiver<Pending> converted_;  // the reader's end of the converter's channel
    std::jthread decode_thread_;
    std::thread convert_thread_;
};

}  // namespace

std::unique_ptr<DecodedSource> make_libav_source() {
    return std::make_unique<LibavSource>();
}

}  // namespace nurvo::exporter
