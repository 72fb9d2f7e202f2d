#include "media/overlay_art/canvas.h"

#include <algorithm>
#include <cmath>

namespace nurvo::overlay {
namespace {

std::uint8_t to_byte(float value) {
    const float scaled = std::round(value * 255.0F);  // halves away from zero
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0F, 255.0F));
}

}  // namespace

Canvas::Canvas(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

std::vector<std::uint8_t> Canvas::to_bgra() const {
    std::vector<std::uint8_t> bytes(pixels_.size() * 4);
    std::uint8_t* out = bytes.data();
    for (const Pixel& pixel : pixels_) {
        // A NaN alpha counts as transparent; colours never exceed the alpha they are
        // premultiplied by.
        const float a = std::isnan(pixel.a) ? 0.0F : std::clamp(pixel.a, 0.0F, 1.0F);
        out[0] = to_byte(std::min(a, std::max(pixel.b, 0.0F)));
        out[1] = to_byte(std::min(a, std::max(pixel.g, 0.0F)));
        out[2] = to_byte(std::min(a, std::max(pixel.r, 0.0F)));
        out[3] = to_byte(a);
        out += 4;
    }
    return bytes;
}

}  // namespace nurvo::overlay
