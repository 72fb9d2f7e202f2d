/*
 * Scales a BGRX picture into NV12 with libswscale, letterboxed into a fixed output size.
 * even_letterbox places the picture on even coordinates, so each 2×2 chroma sample covers whole
 * pixels of the picture. rebuild_input builds a scaling context for one source size, and it must
 * succeed before convert can succeed. convert scales straight into the rectangle inside a pooled
 * Nv12Frame from make_frame. It clears a frame whose last rectangle differs, and repaints the
 * black right band that libswscale overwrites.
 */
#include "media/linux/video/swscale_nv12_backend.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "media/linux/video/nv12_frame.h"
#include "media/linux/video/x11_image.h"

namespace nurvo::media {

video::Rect even_letterbox(video::Size source, video::Size output) {
    const video::Rect rect = video::letterbox(source, output);
    // `& ~1` clears the lowest bit: a left of 3 becomes 2 and a width of 1277 becomes 1276, so the
    // picture may shrink by a pixel.
    const std::int32_t left = rect.left & ~1;
    const std::int32_t top = rect.top & ~1;
    const std::int32_t width = (rect.right - rect.left) & ~1;
    const std::int32_t height = (rect.bottom - rect.top) & ~1;
    return video::Rect{left, top, left + width, top + height};
}

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};

class SwscaleNv12Backend final : public video::Nv12Backend {
  public:
    explicit SwscaleNv12Backend(video::Size output) : output_(output) {}

    // On any failure the previous context, source size and rectangle stay in use, since they are
    // replaced only at the end.
    Result<void> rebuild_input(video::Size source) override {
        const video::Rect rect = even_letterbox(source, output_);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        // After rounding, a width or height under 2 is 0, so there is nothing to draw.
        if (source.width == 0 || source.height == 0 || width < 2 || height < 2) {
            return fail(fmt::format("cannot scale {}\u00D7{} into {}\u00D7{}", source.width,
                                    source.height, output_.width, output_.height));
        }
        // Full-width chroma input: without it libswscale averages pixel pairs for chroma in
        // plain C, about 40 % of the conversion's time at 1080p; with it the chroma is read by
        // its SIMD code and halved by the bilinear filter.
        std::unique_ptr<SwsContext, SwsDeleter> context(sws_getContext(
            static_cast<int>(source.width), static_cast<int>(source.height), AV_PIX_FMT_BGR0, width,
            height, AV_PIX_FMT_NV12, SWS_BILINEAR | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
        if (!context) {
            return fail(fmt::format("sws_getContext failed for {}\u00D7{} \u2192 {}\u00D7{}",
                                    source.width, source.height, width, height));
        }
        // Full-range RGB in; BT.709 limited-range YUV out. Brightness 0, contrast and
        // saturation 1.0 in 16.16 fixed point.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        if (sws_setColorspaceDetails(context.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
            return fail("sws_setColorspaceDetails refused BT.709");
        }
        // Committed only once every step above has succeeded.
        context_ = std::move(context);
        source_ = source;
        rect_ = rect;
        return {};
    }

    Result<std::shared_ptr<FrameTexture>> make_frame() override {
        Result<std::shared_ptr<Nv12Frame>> frame = Nv12Frame::make(output_);
        if (!frame) {
            return fail(frame.error());
        }
        return std::shared_ptr<FrameTexture>(std::move(*frame));
    }

    // The image must be a BgrxImage and the target a frame from make_frame, since both casts are
    // static.
    Result<void> convert(const video::SourceImage& image, FrameTexture& target) override {
        const auto& picture = static_cast<const BgrxImage&>(image);
        auto& nv12 = static_cast<Nv12Frame&>(target);
        if (picture.size() != source_ || picture.pixels() == nullptr) {
            return fail("the picture does not have the converter's size");
        }
        if (nv12.picture_rect() != rect_) {
            nv12.clear();  // bands of another rectangle must not show
        }
        AVFrame* out = nv12.frame();
        const auto left = static_cast<std::ptrdiff_t>(rect_.left);
        const auto top = static_cast<std::ptrdiff_t>(rect_.top);
        // Y starts at (top, left). The UV row is top/2 because chroma has half the rows, and its
        // byte column equals left because each U,V pair spans two pixels: top 140 gives UV row 70.
        std::array<std::uint8_t*, 4> planes{
            out->data[0] + top * out->linesize[0] + left,
            out->data[1] + (top / 2) * out->linesize[1] + left,  // left is even: whole UV pairs
            nullptr, nullptr};
        const std::array<int, 4> out_strides{out->linesize[0], out->linesize[1], 0, 0};
        const std::array<const std::uint8_t*, 4> in_planes{picture.pixels(), nullptr, nullptr,
                                                           nullptr};
        const std::array<int, 4> in_strides{static_cast<int>(picture.stride()), 0, 0, 0};
        // The whole source is passed as one slice starting at row 0.
        const int rows =
            sws_scale(context_.get(), in_planes.data(), in_strides.data(), 0,
                      static_cast<int>(source_.height), planes.data(), out_strides.data());
        if (rows <= 0) {
            return fail(fmt::format("sws_scale wrote no rows ({})", rows));
        }
        // Must follow the scale, which is what writes past the rectangle's right edge.
        repaint_right_margin(*out);
        nv12.set_picture_rect(rect_);
        return {};
    }

  private:
    // libswscale writes whole SIMD blocks, a few pixels past the end of each row of the picture:
    // those belong to the right band and are painted black again.
    void repaint_right_margin(AVFrame& out) const {
        const auto right = static_cast<std::size_t>(rect_.right);
        // The band covers 64 bytes past the right edge, clamped to the output width: right 1700 in
        // 1920 paints 1700..1764. A rectangle reaching the output's right edge leaves nothing to
        // paint.
        const std::size_t end = std::min<std::size_t>(right + 64, output_.width);
        if (right >= end) {
            return;
        }
        for (std::int32_t row = rect_.top; row < rect_.bottom; ++row) {
            std::memset(out.data[0] + static_cast<std::ptrdiff_t>(row) * out.linesize[0] + right,
                        16, end - right);
        }
        // Chroma rows are half as many, but each has the same byte count, since pairs are
        // interleaved.
        for (std::int32_t row = rect_.top / 2; row < rect_.bottom / 2; ++row) {
            std::memset(out.data[1] + static_cast<std::ptrdiff_t>(row) * out.linesize[1] + right,
                        128, end - right);
        }
    }

    // Fixed at construction; source_, rect_ and context_ are set together by rebuild_input.
    video::Size output_;
    video::Size source_;
    video::Rect rect_;
    std::unique_ptr<SwsContext, SwsDeleter> context_;
};

}  // namespace

std::unique_ptr<video::Nv12Backend> make_swscale_nv12_backend(video::Size output) {
    return std::make_unique<SwscaleNv12Backend>(output);
}

}  // namespace nurvo::media
