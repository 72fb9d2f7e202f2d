/*
 * Converts decoded libav frames. Nv12Scaler scales any video frame to NV12 at a fixed size into
 * the caller's byte vector. PcmConverter turns audio frames into interleaved signed 16-bit samples
 * at the same rate, with at most two channels. The scaler builds its libswscale context on first
 * use and rebuilds it only when the source size or pixel format changes. The converter's
 * libswresample context is set up once in make and reused for every frame.
 */
#include "export/linux/frame_convert.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "export/transcode.h"
#include "media/linux/video/av_error.h"

namespace nurvo::exporter::libav {

namespace {

// The caller's bytes lent to the scaler, which wants counted buffers: the count's end frees
// nothing, the vector stays the caller's.
void keep_bytes(void* /*opaque*/, std::uint8_t* /*data*/) noexcept {}

}  // namespace

Nv12Scaler::Nv12Scaler(std::uint32_t width, std::uint32_t height, int threads) noexcept
    : width_(width),
      height_(height),
      threads_(std::max(threads, 1)),
      stride_((std::size_t{width} + 63) & ~std::size_t{63}) {}

Result<void> Nv12Scaler::prepare(const AVFrame& frame) {
    // The cached context is reused while the source width, height and format all match the last
    // frame prepared.
    if (context_ && frame.width == source_width_ && frame.height == source_height_ &&
        frame.format == source_format_) {
        return {};
    }
    context_.reset(sws_alloc_context());
    if (!target_) {
        target_.reset(av_frame_alloc());
    }
    if (!context_ || !target_) {
        return fail(step_error("decode video to NV12", "out of memory"));
    }
    SwsContext* c = context_.get();
    const bool set = av_opt_set_int(c, "srcw", frame.width, 0) >= 0 &&
                     av_opt_set_int(c, "srch", frame.height, 0) >= 0 &&
                     av_opt_set_int(c, "src_format", frame.format, 0) >= 0 &&
                     av_opt_set_int(c, "dstw", width_, 0) >= 0 &&
                     av_opt_set_int(c, "dsth", height_, 0) >= 0 &&
                     av_opt_set_int(c, "dst_format", AV_PIX_FMT_NV12, 0) >= 0 &&
                     av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                     av_opt_set_int(c, "threads", threads_, 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
        // Dropping the context on failure stops the next call from reusing one that is half
        // configured, because the cache check needs a context.
        context_.reset();
        return fail(step_error("decode video to NV12", "no scaler for this frame format"));
    }
    source_width_ = frame.width;
    source_height_ = frame.height;
    source_format_ = frame.format;
    return {};
}

Result<void> Nv12Scaler::scale(const AVFrame& frame, std::vector<std::uint8_t>& out) {
    if (auto prepared = prepare(frame); !prepared) {
        return prepared;
    }
    // NV12 is a full-height luma plane followed by a half-height plane of interleaved chroma, both
    // at the same stride: 1920×1080 with stride 1920 needs 1920 × 1620 bytes.
    out.resize(stride_ * (height_ + height_ / 2));  // every row's picture bytes are written
    AVFrame* target = target_.get();
    av_frame_unref(target);
    // The frame borrows the vector's memory. keep_bytes makes releasing the buffer do nothing, and
    // the frame is unreferenced after scaling so that no reference outlives the call.
    target->buf[0] = av_buffer_create(out.data(), out.size(), keep_bytes, nullptr, 0);
    if (target->buf[0] == nullptr) {
        return fail(step_error("decode video to NV12", "out of memory"));
    }
    target->format = AV_PIX_FMT_NV12;
    target->width = static_cast<int>(width_);
    target->height = static_cast<int>(height_);
    target->data[0] = out.data();
    target->data[1] = out.data() + stride_ * height_;
    target->linesize[0] = static_cast<int>(stride_);
    target->linesize[1] = static_cast<int>(stride_);
    const int code = sws_scale_frame(context_.get(), target, &frame);
    av_frame_unref(target);
    if (code < 0) {
        return fail(
            step_error("decode video to NV12", media::av_call_error("sws_scale_frame", code)));
    }
    return {};
}

Result<PcmConverter> PcmConverter::make(const AVCodecContext& decoder) {
    PcmConverter made;
    // More channels than two are mixed down to stereo; mono stays mono.
    made.channels_ = std::min(decoder.ch_layout.nb_channels, 2);
    if (made.channels_ < 1 || decoder.sample_rate <= 0) {
        return fail("no channel or no sample rate");
    }
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, made.channels_);
    SwrContext* raw = nullptr;
    const int code = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, decoder.sample_rate,
                                         const_cast<AVChannelLayout*>(&decoder.ch_layout),
                                         decoder.sample_fmt, decoder.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    made.context_.reset(raw);
    if (code < 0 || swr_init(raw) < 0) {
        return fail("the resampler refuses the stream's format");
    }
    return made;
}

Result<void> PcmConverter::convert(const AVFrame& frame, std::vector<std::uint8_t>& out) {
    // The bound covers this frame plus any samples the resampler still holds. The vector is sized
    // for it first and cut to the real count afterwards.
    const int capacity = swr_get_out_samples(context_.get(), frame.nb_samples);
    // Each sample takes two bytes per channel, so a 1024-sample stereo frame takes 4096 bytes.
    const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * 2;
    out.resize(static_cast<std::size_t>(std::max(capacity, 0)) * frame_bytes);
    std::uint8_t* planes[1] = {out.data()};
    const int made =
        swr_convert(context_.get(), planes, capacity,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (made < 0) {
        return fail(step_error("decode", media::av_call_error("libav", made)));
    }
    out.resize(static_cast<std::size_t>(made) * frame_bytes);
    return {};
}

}  // namespace nurvo::exporter::libav
