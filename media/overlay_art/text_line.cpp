/*
 * Composites a rasterized glyph mask onto the canvas. Each covered pixel gets one blend, repeated
 * at four shadow offsets and then once in white.
 */
#include "media/overlay_art/text_line.h"

namespace nurvo::overlay {

void composite_mask(Canvas& canvas, const GlyphMask& mask, std::int32_t x, std::int32_t y,
                    Rgb colour, float opacity) {
    for (std::int32_t j = 0; j < mask.height; ++j) {
        for (std::int32_t i = 0; i < mask.width; ++i) {
            const std::uint8_t value = mask.at(i, j);
            // Zero coverage would blend nothing. Pixels outside the canvas are dropped one at a
            // time, so a mask may hang over any edge.
            if (value == 0 || !canvas.contains(x + i, y + j)) {
                continue;
            }
            // The opacity of a pixel is its coverage scaled to 0..1, times the pass's opacity. For
            // example, coverage 128 at 0.35 gives about 0.176.
            blend(canvas.at(x + i, y + j), colour, static_cast<float>(value) / 255.0F * opacity);
        }
    }
}

Result<void> draw_text(Canvas& canvas, GlyphRasterizer& glyphs, std::string_view text,
                       const TextBox& box) {
    // An empty or negative box returns success before the rasterizer is asked, so the rasterizer
    // never gets a zero-sized request.
    if (box.width <= 0 || box.height <= 0) {
        return {};
    }
    auto mask = glyphs.rasterize(text, box.width, box.height, box.font_size, box.bold);
    if (!mask) {
        return fail(std::move(mask.error()));
    }
    constexpr Rgb black{0.0F, 0.0F, 0.0F};
    constexpr Rgb white{1.0F, 1.0F, 1.0F};
    // The shadow offsets are whole pixels whatever the scale.
    composite_mask(canvas, *mask, box.x, box.y + 1, black, 0.35F * box.intensity);
    composite_mask(canvas, *mask, box.x + 1, box.y + 1, black, 0.25F * box.intensity);
    composite_mask(canvas, *mask, box.x - 1, box.y + 1, black, 0.25F * box.intensity);
    composite_mask(canvas, *mask, box.x, box.y + 2, black, 0.15F * box.intensity);
    composite_mask(canvas, *mask, box.x, box.y, white, box.intensity);
    return {};
}

}  // namespace nurvo::overlay
