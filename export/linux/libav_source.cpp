#include "export/linux/libav_source.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/os/thread_name.h"
#include "export/transcode.h"
#include "media/linux/video/av_error.h"

namespace nurvo::exporter {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
struct ResampleFreer {
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

std::string av_step(std::string_view step, int code) {
    return step_error(step, media::av_call_error("libav", code));
}

// 100 ns units from a stream's time base.
std::int64_t to_ticks(std::int64_t value, AVRational time_base) {
    return av_rescale_q(value, time_base, AVRational{1, 10'000'000});
}

// Decoded items that may wait for the reader: enough to carry the encoder over its uneven
// pace, few enough that a paused export stops decoding after a few frames (8 frames of 1080p are
// 25 MB).
constexpr std::size_t queue_capacity = 8;

// Two frame threads keep the decoding ahead of a fast encode at one frame of delay; more cost
// CPU time (each repeats the per-frame set-up) and gain nothing while the encoder has the cores.
// Under ThreadSanitizer one: libavcodec's frame threads hand frames over through atomics in
// uninstrumented code, which it reports as races.
#if defined(__SANITIZE_THREAD__)
constexpr int video_decoder_threads = 1;
#else
constexpr int video_decoder_threads = 2;
#endif

struct Stream {
    int index = -1;
    CodecPtr decoder;
    std::atomic<bool> selected = false;  // cleared by the reader, read by the decoding thread
    bool flushed = false;
};

// A decoded item waiting to be handed out, or the decoding thread's failure in its place.
struct Pending {
    StreamKind kind = StreamKind::video;
    std::int64_t time = 0;
    std::int64_t duration = 0;
    std::vector<std::uint8_t> bytes;
    bool end = false;
    std::optional<Error> error;
};

// Demuxing, decoding, scaling and resampling run ahead of the reader on a thread of the source's
// own (as a system source reader decodes on its own threads), so that they overlap with the
// encoding of earlier frames. The thread starts at the first read after open or seek; until then
// and after it stops, the libav objects belong to the caller's thread.
class LibavSource final : public DecodedSource {
  public:
    LibavSource() = default;
    LibavSource(const LibavSource&) = delete;
    LibavSource& operator=(const LibavSource&) = delete;
    ~LibavSource() override { stop_decoding(); }  // the thread uses the members below

    Result<DecodedFormat> open(const std::filesystem::path& input, std::uint32_t width,
                               std::uint32_t height) override {
        AVFormatContext* raw = nullptr;
        if (const int code = avformat_open_input(&raw, input.c_str(), nullptr, nullptr); code < 0) {
            return fail(av_step("open the clip", code));
        }
        format_.reset(raw);
        if (const int code = avformat_find_stream_info(raw, nullptr); code < 0) {
            return fail(av_step("open the clip", code));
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
        width_ = width;
        height_ = height;
        stride_ = (width + 63) & ~std::size_t{63};

        DecodedFormat format;
        format.width = width;
        format.height = height;
        const AVStream* video = raw->streams[video_.index];
        const AVRational rate =
            video->avg_frame_rate.den != 0 ? video->avg_frame_rate : video->r_frame_rate;
        format.frame_rate = rate.den != 0 && rate.num > 0 ? av_q2d(rate) : 60.0;
        if (audio_.index >= 0 && open_decoder(audio_) && open_resampler()) {
            format.audio = PcmFormat{static_cast<std::uint32_t>(audio_.decoder->sample_rate),
                                     static_cast<std::uint16_t>(out_channels_)};
        } else {
            audio_.selected = false;
        }
        return format;
    }

    Result<void> seek(std::int64_t time) override {
        stop_decoding();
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
        if (!thread_.joinable()) {
            finished_ = false;
            thread_ = std::jthread([this](const std::stop_token& stop) { decode_ahead(stop); });
        }
        std::unique_lock lock(mutex_);
        recycle(std::move(current_));  // lent until this read
        changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
        if (queue_.empty()) {
            return SourceRead{StreamEnded{StreamKind::video}};  // read again after the end
        }
        current_ = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        if (current_.error) {
            return fail(std::move(*current_.error));
        }
        if (current_.end) {
            return SourceRead{StreamEnded{current_.kind}};
        }
        if (current_.kind == StreamKind::audio) {
            return SourceRead{DecodedPcm{current_.time, current_.duration, current_.bytes}};
        }
        return SourceRead{
            DecodedFrame{current_.time, current_.duration, current_.bytes, stride_, height_}};
    }

    void deselect(StreamKind stream) override {
        (stream == StreamKind::video ? video_ : audio_).selected = false;
    }

  private:
    void decode_ahead(const std::stop_token& stop) {
        ::nurvo::os::set_current_thread_name("nurvo-decode");
        while (!stop.stop_requested() && !ended_) {
            if (auto filled = fill(stop); !filled) {
                Pending failed;
                failed.error = std::move(filled.error());
                (void)push(std::move(failed), stop);
                break;
            }
        }
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    // Stops the thread and drops what it decoded: the libav objects are the caller's again.
    void stop_decoding() {
        if (!thread_.joinable()) {
            return;
        }
        thread_.request_stop();
        thread_.join();
        thread_ = std::jthread();
        const std::lock_guard lock(mutex_);
        while (!queue_.empty()) {
            recycle(std::move(queue_.front()));
            queue_.pop_front();
        }
    }

    // Waits for room; false when the thread is asked to stop first.
    bool push(Pending item, const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [this] { return queue_.size() < queue_capacity; })) {
            return false;
        }
        queue_.push_back(std::move(item));
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Keeps an item's memory for a later item of its kind (called with the lock held).
    void recycle(Pending item) {
        if (item.bytes.capacity() > 0) {
            spare_[static_cast<std::size_t>(item.kind)].push_back(std::move(item.bytes));
        }
    }

    std::vector<std::uint8_t> spare_bytes(StreamKind kind) {
        const std::lock_guard lock(mutex_);
        std::vector<std::vector<std::uint8_t>>& spare = spare_[static_cast<std::size_t>(kind)];
        if (spare.empty()) {
            return {};
        }
        std::vector<std::uint8_t> bytes = std::move(spare.back());
        spare.pop_back();
        return bytes;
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
            stream.decoder->thread_count = video_decoder_threads;
            stream.decoder->thread_type = FF_THREAD_FRAME;
        }
        if (const int code = avcodec_open2(stream.decoder.get(), codec, nullptr); code < 0) {
            return fail(media::av_call_error("avcodec_open2", code));
        }
        stream.selected = true;
        return {};
    }

    bool open_resampler() {
        const AVCodecContext* in = audio_.decoder.get();
        out_channels_ = std::min(in->ch_layout.nb_channels, 2);
        if (out_channels_ < 1 || in->sample_rate <= 0) {
            return false;
        }
        AVChannelLayout out_layout{};
        av_channel_layout_default(&out_layout, out_channels_);
        SwrContext* raw = nullptr;
        const int code = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, in->sample_rate,
                                             const_cast<AVChannelLayout*>(&in->ch_layout),
                                             in->sample_fmt, in->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out_layout);
        resampler_.reset(raw);
        return code >= 0 && swr_init(raw) >= 0;
    }

    // Reads one packet (or flushes the decoders at the end) and queues what it decodes.
    Result<void> fill(const std::stop_token& stop) {
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        if (!packet) {
            return fail(step_error("decode", "out of memory"));
        }
        const int code = av_read_frame(format_.get(), packet.get());
        if (code == AVERROR_EOF) {
            flush(video_, StreamKind::video, stop);
            flush(audio_, StreamKind::audio, stop);
            ended_ = true;
            return {};
        }
        if (code < 0) {
            return fail(av_step("decode", code));
        }
        Stream* stream = packet->stream_index == video_.index   ? &video_
                         : packet->stream_index == audio_.index ? &audio_
                                                                : nullptr;
        if (stream == nullptr || !stream->selected) {
            return {};
        }
        if (const int sent = avcodec_send_packet(stream->decoder.get(), packet.get()); sent < 0) {
            return fail(av_step("decode", sent));
        }
        return receive(*stream, stream == &video_ ? StreamKind::video : StreamKind::audio, stop);
    }

    void flush(Stream& stream, StreamKind kind, const std::stop_token& stop) {
        if (stream.flushed) {
            return;
        }
        stream.flushed = true;
        if (stream.decoder && stream.selected &&
            avcodec_send_packet(stream.decoder.get(), nullptr) >= 0) {
            (void)receive(stream, kind, stop);  // a decoder failing at its end only ends the stream
        }
        Pending end;
        end.kind = kind;
        end.end = true;
        (void)push(std::move(end), stop);
    }

    Result<void> receive(Stream& stream, StreamKind kind, const std::stop_token& stop) {
        for (;;) {
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                return fail(step_error("decode", "out of memory"));
            }
            const int code = avcodec_receive_frame(stream.decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return {};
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
            Pending item;
            item.kind = kind;
            item.bytes = spare_bytes(kind);
            item.time = to_ticks(pts, time_base);
            if (kind == StreamKind::video) {
                item.duration =
                    frame->pkt_duration > 0 ? to_ticks(frame->pkt_duration, time_base) : 0;
                if (auto scaled = scale(*frame, item.bytes); !scaled) {
                    return scaled;
                }
            } else {
                item.duration = av_rescale(frame->nb_samples, 10'000'000, frame->sample_rate);
                if (auto converted = convert(*frame, item.bytes); !converted) {
                    return converted;
                }
            }
            if (!push(std::move(item), stop)) {
                return {};  // stopping
            }
        }
    }

    // NV12 at the requested size, rows padded to the stride, chroma right after the luma rows.
    Result<void> scale(const AVFrame& frame, std::vector<std::uint8_t>& out) {
        scaler_.reset(sws_getCachedContext(
            scaler_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
            static_cast<int>(width_), static_cast<int>(height_), AV_PIX_FMT_NV12, SWS_BICUBIC,
            nullptr, nullptr, nullptr));
        if (!scaler_) {
            return fail(step_error("decode video to NV12", "no scaler for this frame format"));
        }
        out.resize(stride_ * (height_ + height_ / 2));  // every row's picture bytes are written
        std::uint8_t* planes[4] = {out.data(), out.data() + stride_ * height_, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(stride_), static_cast<int>(stride_), 0, 0};
        sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
        return {};
    }

    Result<void> convert(const AVFrame& frame, std::vector<std::uint8_t>& out) {
        const int capacity = swr_get_out_samples(resampler_.get(), frame.nb_samples);
        out.resize(static_cast<std::size_t>(std::max(capacity, 0)) * out_channels_ * 2);
        std::uint8_t* planes[1] = {out.data()};
        const int made =
            swr_convert(resampler_.get(), planes, capacity,
                        const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
        if (made < 0) {
            return fail(av_step("decode", made));
        }
        out.resize(static_cast<std::size_t>(made) * out_channels_ * 2);
        return {};
    }

    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    Stream video_;
    Stream audio_;
    std::unique_ptr<SwsContext, ScaleFreer> scaler_;
    std::unique_ptr<SwrContext, ResampleFreer> resampler_;
    int out_channels_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t stride_ = 0;
    bool ended_ = false;  // the decoding thread's, or the caller's while it is stopped
    Pending current_;     // the reader's, lent until its next read

    std::mutex mutex_;  // guards the three members below
    std::condition_variable_any changed_;
    std::deque<Pending> queue_;
    bool finished_ = false;                            // the thread has queued its last item
    std::vector<std::vector<std::uint8_t>> spare_[2];  // memory for later items, by kind
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<DecodedSource> make_libav_source() {
    return std::make_unique<LibavSource>();
}

}  // namespace nurvo::exporter
