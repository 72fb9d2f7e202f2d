#pragma once
// An NV12 picture of the converter's pool, held as a libavcodec frame so that the encoder can
// take a reference to it instead of a copy.

#include <memory>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/geometry.h"

namespace nurvo::media {

struct AvFrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

class Nv12Frame final : public FrameTexture {
  public:
    // A black NV12 frame (Y 16, UV 128) of `size`.
    static Result<std::shared_ptr<Nv12Frame>> make(video::Size size);

    // True while another reference to one of the frame's buffers exists: the encoder still
    // holds the picture.
    bool held_elsewhere() const noexcept override;

    AVFrame* frame() const noexcept { return frame_.get(); }
    // The rectangle the picture was last written into; none for a frame never written.
    const std::optional<video::Rect>& picture_rect() const noexcept { return picture_rect_; }
    void set_picture_rect(const video::Rect& rect) noexcept { picture_rect_ = rect; }
    // Paints the whole frame black.
    void clear() noexcept;

  private:
    explicit Nv12Frame(AvFramePtr frame) : frame_(std::move(frame)) {}
    AvFramePtr frame_;
    std::optional<video::Rect> picture_rect_;
};

}  // namespace nurvo::media
