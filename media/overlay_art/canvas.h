#pragma once
// The software canvas the notice card is painted on: premultiplied f32 RGBA pixels, rows top to
// bottom, transparent at the start. Every drawing step is a blend of a colour with a coverage.

#include <cstdint>
#include <vector>

namespace nurvo::overlay {

struct Rgb {
    float r = 0.0F;
    float g = 0.0F;
    float b = 0.0F;
};

struct Pixel {
    float r = 0.0F;
    float g = 0.0F;
    float b = 0.0F;
    float a = 0.0F;
};

class Canvas {
  public:
    Canvas(std::int32_t width, std::int32_t height);

    std::int32_t width() const noexcept { return width_; }
    std::int32_t height() const noexcept { return height_; }
    bool contains(std::int32_t x, std::int32_t y) const noexcept {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    Pixel& at(std::int32_t x, std::int32_t y) noexcept {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }
    const Pixel& at(std::int32_t x, std::int32_t y) const noexcept {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }

    // Premultiplied BGRA bytes, four per pixel, rows top to bottom, as a layered window or a
    // 32-bit ARGB X visual takes them.
    std::vector<std::uint8_t> to_bgra() const;

  private:
    std::int32_t width_;
    std::int32_t height_;
    std::vector<Pixel> pixels_;
};

// Lays `colour` with `coverage` over the pixel: nothing at 0 or less, at most full cover.
inline void blend(Pixel& pixel, Rgb colour, float coverage) noexcept {
    if (!(coverage > 0.0F)) {
        return;
    }
    const float a = coverage < 1.0F ? coverage : 1.0F;
    const float keep = 1.0F - a;
    pixel.r = keep * pixel.r + a * colour.r;
    pixel.g = keep * pixel.g + a * colour.g;
    pixel.b = keep * pixel.b + a * colour.b;
    pixel.a = keep * pixel.a + a;
}

}  // namespace nurvo::overlay
