#pragma once
// A line of the card's text: the glyph-rasteriser seam (GDI on Windows, Pango on Linux) and the
// compositing of its coverage mask into the canvas with a small dark shadow.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/overlay_art/canvas.h"

namespace nurvo::overlay {

struct TextBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float font_size = 0.0F;  // pixels
    bool bold = false;
    float intensity = 1.0F;

    bool operator==(const TextBox&) const = default;
};

// Grey-scale coverage, 0 to 255, one byte per pixel, rows top to bottom.
struct GlyphMask {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> coverage;

    std::uint8_t at(std::int32_t x, std::int32_t y) const noexcept {
        return coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)];
    }
};

// Draws one line of text, white on black, into a mask of the box's size: vertically centred,
// cut with an end ellipsis when too wide, "&" shown as itself.
class GlyphRasterizer {
  public:
    virtual ~GlyphRasterizer() = default;
    virtual Result<GlyphMask> rasterize(std::string_view text, std::int32_t width,
                                        std::int32_t height, float font_size, bool bold) = 0;

  protected:
    GlyphRasterizer() = default;
    GlyphRasterizer(const GlyphRasterizer&) = default;
    GlyphRasterizer& operator=(const GlyphRasterizer&) = default;
};

// Blends `colour` with coverage × opacity at the mask's pixels placed at (x, y); pixels outside
// the canvas are skipped.
void composite_mask(Canvas& canvas, const GlyphMask& mask, std::int32_t x, std::int32_t y,
                    Rgb colour, float opacity);

// Rasterises `text` for `box` and composites it: four shadow passes, then the white text.
// An empty box draws nothing and succeeds; a rasteriser's failure is returned.
Result<void> draw_text(Canvas& canvas, GlyphRasterizer& glyphs, std::string_view text,
                       const TextBox& box);

}  // namespace nurvo::overlay
