/*
 * Draws one line of text with GDI into a 32-bit DIB section and copies one byte per pixel out as a
 * coverage mask. create_dib makes the section, and rasterize draws into it through a memory DC.
 * rasterize reads the pixels once GDI has flushed, then deselects and deletes each GDI object.
 */
#include "media/win/overlay/gdi_glyphs.h"

#include <cmath>
#include <cstring>

#include "core/os/win/wide.h"
#include "media/win/overlay/win32_error.h"

namespace nurvo::overlay {

Result<DibSection> create_dib(HDC dc, std::int32_t width, std::int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height stores rows top to bottom, and 32-bit rows need no padding, so pixel i
    // starts at byte i * 4.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr || pixels == nullptr) {
        return fail(win32_failure("CreateDIBSection"));
    }
    return DibSection{bitmap, pixels};
}

Result<GlyphMask> GdiGlyphs::rasterize(std::string_view text, std::int32_t width,
                                       std::int32_t height, float font_size, bool bold) {
    // The screen DC serves only as the model for the memory DC and is released at once.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    auto dib = create_dib(memory, width, height);
    if (!dib) {
        ::DeleteDC(memory);
        return fail(std::move(dib.error()));
    }
    HGDIOBJ old_bitmap = ::SelectObject(memory, dib->bitmap);
    // A negative height asks for the character height in pixels; lround turns 13.5 into 14.
    HFONT font = ::CreateFontW(-static_cast<int>(std::lround(font_size)), 0, 0, 0,
                               bold ? FW_SEMIBOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
    HGDIOBJ old_font = ::SelectObject(memory, font);
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, RGB(255, 255, 255));
    std::wstring wide = os::win::widen(text);
    RECT box{0, 0, width, height};
    ::DrawTextW(memory, wide.data(), static_cast<int>(wide.size()), &box,
                DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    ::GdiFlush();

    GlyphMask mask{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height))};
    const auto* pixels = static_cast<const std::uint8_t*>(dib->pixels);
    for (std::size_t i = 0; i < mask.coverage.size(); ++i) {
        // Bytes are stored blue, green, red, then one more; grey-scale anti-aliasing of white text
        // keeps the three colours equal, so any one gives coverage. Row 2, column 3 at width 10 is
        // pixel 23, read from byte 93.
        mask.coverage[i] = pixels[i * 4 + 1];  // green
    }
    ::SelectObject(memory, old_font);
    ::SelectObject(memory, old_bitmap);
    ::DeleteObject(font);
    ::DeleteObject(dib->bitmap);
    ::DeleteDC(memory);
    return mask;
}

}  // namespace nurvo::overlay
