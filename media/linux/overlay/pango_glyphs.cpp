/*
 * Rasterizes one line of text into a GlyphMask of exactly width×height coverage bytes. Pango lays
 * the text out on an A8 Cairo surface with grey anti-aliasing, at an absolute pixel size, as a
 * single paragraph ellipsized at the width. The line is centred vertically. The surface is then
 * copied out row by row, dropping Cairo's row padding.
 */
#include "media/linux/overlay/pango_glyphs.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <memory>

#include "core/support/utf16.h"

namespace nurvo::overlay {
namespace {

// RAII deleters for the Cairo and Pango objects, so the early failure return and the normal return
// release them alike.
struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t* cairo) const noexcept { cairo_destroy(cairo); }
};
struct GObjectFree {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct FontFree {
    void operator()(PangoFontDescription* font) const noexcept {
        pango_font_description_free(font);
    }
};
struct OptionsFree {
    void operator()(cairo_font_options_t* options) const noexcept {
        cairo_font_options_destroy(options);
    }
};

// Segoe UI where it is installed (as on Windows), else DejaVu Sans; fontconfig falls back
// further for characters neither has.
constexpr const char* font_families = "Segoe UI, DejaVu Sans";

}  // namespace

Result<GlyphMask> PangoGlyphs::rasterize(std::string_view text, std::int32_t width,
                                         std::int32_t height, float font_size, bool bold) {
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    // Cairo reports a bad surface through its status rather than a null pointer; its message is
    // passed on.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return fail(std::string("cairo image: ") +
                    cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    const std::unique_ptr<cairo_t, CairoFree> cairo(cairo_create(surface.get()));
    const std::unique_ptr<PangoLayout, GObjectFree> layout(pango_cairo_create_layout(cairo.get()));

    const std::unique_ptr<cairo_font_options_t, OptionsFree> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
    // Tells the layout its context changed, so the new font options apply before it is measured.
    pango_layout_context_changed(layout.get());

    const std::unique_ptr<PangoFontDescription, FontFree> font(
        pango_font_description_from_string(font_families));
    // Absolute size is in device pixels, scaled by PANGO_SCALE (1024): a font_size of 14 becomes
    // 14336.
    pango_font_description_set_absolute_size(font.get(),
                                             static_cast<double>(font_size) * PANGO_SCALE);
    pango_font_description_set_weight(font.get(),
                                      bold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    // Line breaks in the text are drawn in place rather than starting new lines, so the result
    // stays one line.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    // With END ellipsizing, text wider than width pixels is cut and ends in an ellipsis.
    pango_layout_set_width(layout.get(), width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // Plain text (no markup, so "&" is itself), made well-formed: Pango refuses bad UTF-8.
    const std::string clean = utf16::to_utf8(utf16::from_utf8(text));
    pango_layout_set_text(layout.get(), clean.data(), static_cast<int>(clean.size()));

    int line_width = 0;
    int line_height = 0;
    pango_layout_get_pixel_size(layout.get(), &line_width, &line_height);
    // Centres the line vertically: height 24 and a line height of 17 put the top at y = 3.5.
    cairo_move_to(cairo.get(), 0.0, static_cast<double>(height - line_height) / 2.0);
    // Only alpha is kept on an A8 surface, so drawing opaque white yields pure coverage.
    cairo_set_source_rgba(cairo.get(), 1.0, 1.0, 1.0, 1.0);
    pango_cairo_show_layout(cairo.get(), layout.get());
    // Completes Cairo's drawing before its pixel memory is read directly.
    cairo_surface_flush(surface.get());

    // The mask rows are packed at exactly width bytes, while the surface rows are stride bytes
    // apart. The stride can be larger, so each row is copied on its own.
    GlyphMask mask{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height))};
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(
            mask.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
            data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width));
    }
    return mask;
}

}  // namespace nurvo::overlay
