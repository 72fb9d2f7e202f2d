/*
 * Deleters for std::unique_ptr, each releasing its libav object through that library's own free or
 * close call, and the owning pointer types built on them, so a handle is released on every return
 * path without explicit cleanup.
 */
#pragma once
// Owners of the libav objects the re-encode's source uses, each closed by its library's own call.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace nurvo::exporter::libav {

struct FormatCloser {
    // The calls that take a pointer to a pointer get the address of the deleter's own copy, so
    // only that copy is nulled; the unique_ptr has already let go of the object.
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

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFreer>;
using ResamplePtr = std::unique_ptr<SwrContext, ResampleFreer>;

}  // namespace nurvo::exporter::libav
