#pragma once
// The card's text lines drawn by Pango through Cairo into an 8-bit alpha image: shaping, font
// fallback (a game name in CJK), the end ellipsis and grey-scale coverage, as GDI gives them on
// Windows. Pango's default font map belongs to the calling thread, so each notice thread
// renders on its own.

#include "media/overlay_art/text_line.h"

namespace nurvo::overlay {

class PangoGlyphs final : public GlyphRasterizer {
  public:
    Result<GlyphMask> rasterize(std::string_view text, std::int32_t width, std::int32_t height,
                                float font_size, bool bold) override;
};

}  // namespace nurvo::overlay
