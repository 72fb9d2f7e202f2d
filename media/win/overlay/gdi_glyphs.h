#pragma once
// The card's text lines drawn by GDI: Segoe UI, one line, vertically centred, cut with an end
// ellipsis, grey-scale anti-aliased, white on black in a DIB section whose green byte is the
// coverage.

#include <windows.h>

#include "media/overlay_art/text_line.h"

namespace nurvo::overlay {

struct DibSection {
    HBITMAP bitmap = nullptr;
    void* pixels = nullptr;  // 32-bit pixels, rows top to bottom
};

// A 32-bit top-down DIB section; the error text is "CreateDIBSection: {}" with the system's
// error.
Result<DibSection> create_dib(HDC dc, std::int32_t width, std::int32_t height);

class GdiGlyphs final : public GlyphRasterizer {
  public:
    Result<GlyphMask> rasterize(std::string_view text, std::int32_t width, std::int32_t height,
                                float font_size, bool bold) override;
};

}  // namespace nurvo::overlay
