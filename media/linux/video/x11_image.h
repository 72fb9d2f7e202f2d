#pragma once
// A captured X picture in memory: 32-bit pixels, blue, green, red and an unused byte (BGR0).

#include <cstdint>

#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"

namespace nurvo::media {

class BgrxImage final : public video::SourceImage {
  public:
    BgrxImage() = default;
    BgrxImage(const std::uint8_t* pixels, std::uint32_t stride, video::Size size)
        : pixels_(pixels), stride_(stride), size_(size) {}

    const std::uint8_t* pixels() const noexcept { return pixels_; }
    std::uint32_t stride() const noexcept { return stride_; }
    video::Size size() const noexcept { return size_; }

  private:
    const std::uint8_t* pixels_ = nullptr;
    std::uint32_t stride_ = 0;
    video::Size size_;
};

}  // namespace nurvo::media
