/*
 * Puts libx264 behind the asynchronous H.264 encoder interface but runs it synchronously. feed
 * sends one frame and at once pulls every packet libavcodec will give into a queue, next_event
 * reports output while that queue is non-empty, and take_output moves one packet out and lends its
 * bytes. drain sends the end-of-stream flush and collects the rest. make_x264_encoder picks the
 * preset from the plan's speed and pixel rate, sets NV12 input, size, a 100-nanosecond time base,
 * bitrates, GOP and BT.709 limited-range colour, applies the constant-bitrate and low-delay
 * options and opens the codec.
 */
#include "media/linux/video/x264_encoder.h"

#include <algorithm>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <fmt/format.h>

#include "media/linux/video/av_error.h"
#include "media/linux/video/nv12_frame.h"
#include "media/video/encoder_settings.h"

namespace nurvo::media {
namespace {

constexpr int time_base_den = 10'000'000;  // 100-nanosecond units, as the capture clock

// avcodec_free_context takes the address of the pointer, so the deleter passes the address of its
// own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

class LibX264Encoder final : public video::AsyncH264Encoder {
  public:
    explicit LibX264Encoder(std::unique_ptr<AVCodecContext, CodecContextDeleter> context)
        : context_(std::move(context)) {}

    // Never fails and reports only these two states; an empty queue asks for input, even after
    // drain.
    Result<video::EncoderEvent> next_event() override {
        return ready_.empty() ? video::EncoderEvent::need_input : video::EncoderEvent::have_output;
    }

    Result<void> feed(const std::shared_ptr<FrameTexture>& frame, std::int64_t sample_time,
                      std::int64_t /*duration*/) override {
        // Precondition: every frame handed here is an Nv12Frame, since the cast is not checked.
        const auto& nv12 = static_cast<const Nv12Frame&>(*frame);
        // A reference of our own carries this input's time; the pool's frame is never written.
        AvFramePtr input(av_frame_alloc());
        if (!input) {
            return fail("av_frame_alloc: out of memory");
        }
        if (const int code = av_frame_ref(input.get(), nv12.frame()); code < 0) {
            return fail(av_call_error("av_frame_ref", code));
        }
        // The sample time is in the context's 100-nanosecond time base, so the packets' pts and
        // dts come back in the same units.
        input->pts = sample_time;
        if (const int code = avcodec_send_frame(context_.get(), input.get()); code < 0) {
            return fail(av_call_error("avcodec_send_frame", code));
        }
        // The encoder holds its own reference after a successful send, so ours is released before
        // the packets are collected.
        input.reset();
        return receive_ready();
    }

    Result<video::EncoderOutput> take_output() override {
        if (ready_.empty()) {
            return video::EncoderOutput{video::NeedMoreInput{}};
        }
        // Replacing current_ frees the previous packet, so the bytes lent by the last take become
        // invalid on this call.
        current_ = std::move(ready_.front());
        ready_.pop_front();
        video::EncodedSample sample;
        sample.sample_time = current_->pts;
        // With B-frames the decode time runs behind the sample time, so it is passed on whenever
        // libavcodec supplies one.
        if (current_->dts != AV_NOPTS_VALUE) {
            sample.decode_time = current_->dts;
        }
        sample.bytes = {current_->data, static_cast<std::size_t>(current_->size)};
        return video::EncoderOutput{sample};
    }

    Result<std::vector<std::uint8_t>> sequence_header() override {
        // An empty vector means no parameter sets went into extradata; they are then in the
        // stream.
        if (context_->extradata == nullptr || context_->extradata_size <= 0) {
            return std::vector<std::uint8_t>{};
        }
        return std::vector<std::uint8_t>(context_->extradata,
                                         context_->extradata + context_->extradata_size);
    }

    Result<void> drain() override {
        // A null frame starts draining; receive_ready then collects until EOF, and later sends
        // fail.
        if (const int code = avcodec_send_frame(context_.get(), nullptr); code < 0) {
            return fail(av_call_error("avcodec_send_frame", code));
        }
        return receive_ready();
    }

    // Drops queued packets unsent and frees the lent one, so bytes from the last take become
    // invalid.
    void end_stream() noexcept override {
        ready_.clear();
        current_.reset();
    }

  private:
    // Collects until libavcodec has nothing more for now (EAGAIN) or ever (EOF after drain); each
    // packet is freshly allocated because each queued one keeps its own buffer.
    Result<void> receive_ready() {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet) {
                return fail("av_packet_alloc: out of memory");
            }
            const int code = avcodec_receive_packet(context_.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return {};
            }
            if (code < 0) {
                return fail(av_call_error("avcodec_receive_packet", code));
            }
            ready_.push_back(std::move(packet));
        }
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> context_;
    std::deque<PacketPtr> ready_;
    PacketPtr current_;  // lends its bytes to the loop until the next take
};

}  // namespace

// Example: 1920×1080 at 60 fps is 124,416,000 pixels per second, above the 62,208,000 limit, so
// "ultrafast"; at 30 fps it equals the limit, which is not above it, so "veryfast" unless
// quality_vs_speed is at most 16. An fps of 0 counts as 1.
std::string_view x264_preset(const gpu::EncoderPlan& plan, video::Size output) {
    const std::uint64_t pixel_rate =
        std::uint64_t{output.width} * output.height * std::max<std::uint32_t>(plan.fps, 1);
    if (video::quality_vs_speed(plan.preset) <= 16 || pixel_rate > veryfast_pixel_rate_limit) {
        return "ultrafast";
    }
    return "veryfast";
}

std::string x264_params(const X264Options& options) {
    // scenecut=0 turns off x264's adaptive keyframes, so keyframes come only from the GOP length.
    std::string params = "scenecut=0";
    if (options.low_delay) {
        params += ":rc-lookahead=0:sync-lookahead=0:mbtree=0:sliced-threads=1:force-cfr=1";
    }
    if (options.constant_bitrate_bps) {
        params += ":nal-hrd=cbr";
    }
    return params;
}

bool libx264_available() {
    return avcodec_find_encoder_by_name("libx264") != nullptr;
}

Result<X264Encoder> make_x264_encoder(const gpu::EncoderPlan& plan, video::Size output,
                                      const X264Options& options) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        return fail(std::string(no_libx264_message));
    }
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
    if (!context) {
        return fail("avcodec_alloc_context3: out of memory");
    }
    // Clamped to at least 1, so the frame rate below is never 0/1.
    const std::uint32_t fps = std::max<std::uint32_t>(plan.fps, 1);
    const std::string_view preset = x264_preset(plan, output);
    AVCodecContext* c = context.get();
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->width = static_cast<int>(output.width);
    c->height = static_cast<int>(output.height);
    c->time_base = AVRational{1, time_base_den};
    // Without a frame rate libavcodec would tell x264 the time base's 10,000,000 fps, and its
    // rate control would spend the bitrate as if frames were that short.
    c->framerate = AVRational{static_cast<int>(fps), 1};
    c->bit_rate = std::int64_t{plan.bitrate_kbps} * 1000;
    c->rc_max_rate = std::int64_t{plan.max_bitrate_kbps} * 1000;
    // The buffer holds one second at the maximum rate, e.g. 30,000 kbps gives 30,000,000 bits.
    c->rc_buffer_size = static_cast<int>(std::int64_t{plan.max_bitrate_kbps} * 1000);
    c->gop_size = static_cast<int>(plan.gop_frames);
    c->max_b_frames = plan.b_frames;
    // A closed GOP keeps frames from referencing across a keyframe, so decoding can start at any
    // keyframe.
    c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (options.global_header) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    // AVCOL_RANGE_MPEG is the limited range, matching the NV12 conversion's output.
    c->color_range = AVCOL_RANGE_MPEG;
    c->profile = FF_PROFILE_H264_HIGH;
    c->thread_count = 0;  // automatic: x264 sizes its threads from the CPU affinity
    // Copied to std::string because a string_view does not guarantee a terminating NUL.
    av_opt_set(c->priv_data, "preset", std::string(preset).c_str(), 0);
    if (options.constant_bitrate_bps) {
        const std::int64_t bps = *options.constant_bitrate_bps;
        c->bit_rate = bps;
        c->rc_max_rate = bps;
        // rc_buffer_size is an int, so a bitrate above INT32_MAX bits per second is capped there,
        // e.g. 4,000,000,000 gives 2,147,483,647.
        c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(bps, INT32_MAX));
        // The context's profile and x264's private option are both set, so the two agree.
        c->profile = FF_PROFILE_H264_MAIN;
        av_opt_set(c->priv_data, "profile", "main", 0);
    } else {
        av_opt_set(c->priv_data, "profile", "high", 0);
    }
    av_opt_set(c->priv_data, "x264-params", x264_params(options).c_str(), 0);
    if (const int code = avcodec_open2(c, codec, nullptr); code < 0) {
        return fail(av_call_error("avcodec_open2", code));
    }
    X264Encoder made;
    made.description = video::encoder_description(fmt::format("libx264 {}", preset), plan, "x264");
    made.encoder = std::make_unique<LibX264Encoder>(std::move(context));
    return made;
}

}  // namespace nurvo::media
