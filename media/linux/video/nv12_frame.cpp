/*
 * Wraps a libavutil NV12 frame for the converter's pool. make allocates the planes and paints them
 * black. held_elsewhere reads the buffers' reference counts, so the pool can tell when the encoder
 * has let go. clear repaints both planes row by row and forgets the picture rectangle.
 */
#include "media/linux/video/nv12_frame.h"

#include <cstring>

extern "C" {
#include <libavutil/buffer.h>
}

#include "media/linux/video/av_error.h"

namespace nurvo::media {

Result<std::shared_ptr<Nv12Frame>> Nv12Frame::make(video::Size size) {
    AvFramePtr frame(av_frame_alloc());
    if (!frame) {
        return fail("av_frame_alloc: out of memory");
    }
    frame->format = AV_PIX_FMT_NV12;
    frame->width = static_cast<int>(size.width);
    frame->height = static_cast<int>(size.height);
    // Alignment 0 lets libavutil choose it, so linesize may exceed the width.
    if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        return fail(av_call_error("av_frame_get_buffer", code));
    }
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<Nv12Frame> made(new Nv12Frame(std::move(frame)));
    made->clear();
    return made;
}

bool Nv12Frame::held_elsewhere() const noexcept {
    for (AVBufferRef* buffer : frame_->buf) {
        // A count of 1 is this frame's own reference.
        if (buffer != nullptr && av_buffer_get_ref_count(buffer) > 1) {
            return true;
        }
    }
    return false;
}

void Nv12Frame::clear() noexcept {
    const auto height = static_cast<std::size_t>(frame_->height);
    const auto width = static_cast<std::size_t>(frame_->width);
    for (std::size_t row = 0; row < height; ++row) {
        // Rows are addressed through linesize and only `width` bytes each are set, leaving the
        // padding alone.
        std::memset(frame_->data[0] + row * static_cast<std::size_t>(frame_->linesize[0]), 16,
                    width);
    }
    // The UV plane has half the rows, each `width` bytes of interleaved U,V pairs: 1920×1080 gives
    // 540 rows of 960 pairs.
    for (std::size_t row = 0; row < height / 2; ++row) {
        std::memset(frame_->data[1] + row * static_cast<std::size_t>(frame_->linesize[1]), 128,
                    width);
    }
    // A cleared frame counts as never written, so the converter's rectangle check treats it as
    // fresh.
    picture_rect_.reset();
}

}  // namespace nurvo::media
