// The card's text lines from Pango: where the ink lies, the end ellipsis, "&", CJK text.
#include "media/linux/overlay/pango_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace nurvo::overlay {
namespace {

// Each test rasterizes a string through PangoGlyphs::rasterize into a coverage mask of the given
// width and height. ink_of reduces that mask to the bounding box and the count of pixels whose
// coverage is at least 64, a quarter of 255. The tests check that lines fit and are vertically
// centred at several scales, that a too-long title ends in a short, low ellipsis before the right
// edge, that "&" adds its own ink, and that CJK text, invalid UTF-8 and empty text behave as
// expected.
struct Ink {
    std::int32_t left = 0;
    // right and bottom start below left and top, so a box with no ink is empty.
    std::int32_t right = -1;  // inclusive
    std::int32_t top = 0;
    std::int32_t bottom = -1;
    std::size_t pixels = 0;

    bool any() const { return pixels > 0; }
    // Centre of the inclusive rows: top 5 and bottom 14 give (5 + 14 + 1) / 2 = 10.0.
    double middle_y() const { return (top + bottom + 1) / 2.0; }
};

// The box around coverage of at least a quarter, within columns [from, to).
Ink ink_of(const GlyphMask& mask, std::int32_t from = 0, std::int32_t to = -1) {
    // A negative to means up to the mask's full width.
    if (to < 0) {
        to = mask.width;
    }
    // Starts inverted, so the first inked pixel sets all four bounds. With no ink, left stays at
    // width and top at height.
    Ink ink{mask.width, -1, mask.height, -1, 0};
    for (std::int32_t y = 0; y < mask.height; ++y) {
        for (std::int32_t x = from; x < to; ++x) {
            if (mask.at(x, y) >= 64) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

GlyphMask draw(std::string_view text, std::int32_t width, std::int32_t height, float size,
               bool bold) {
    PangoGlyphs glyphs;
    auto mask = glyphs.rasterize(text, width, height, size, bold);
    EXPECT_TRUE(mask) << (mask ? "" : mask.error().message);
    // A failed rasterization records a test failure and returns an empty mask, so ink_of then
    // reports no ink.
    return mask ? std::move(*mask) : GlyphMask{};
}

TEST(PangoGlyphs, BothLinesLieInsideTheirBoxesCentredVertically) {
    struct Case {
        const char* text;
        std::int32_t width, height;
        float size;
        bool bold;
        double scale;
    };
    // Each larger case scales the first two by its scale factor. At 1.5, 218, 22 and 15.5 become
    // 327, 33 and 23.25. At 4, the detail line's 218, 20 and 13 become 872, 80 and 52.
    for (const Case& c : {Case{"Clip saved", 218, 22, 15.5F, true, 1.0},
                          Case{"Desktop · 1:05", 218, 20, 13.0F, false, 1.0},
                          Case{"Moment marked", 327, 33, 23.25F, true, 1.5},
                          Case{"Elden Ring · 12:00", 872, 80, 52.0F, false, 4.0}}) {
        const GlyphMask mask = draw(c.text, c.width, c.height, c.size, c.bold);
        ASSERT_EQ(mask.coverage.size(), static_cast<std::size_t>(c.width * c.height));
        const Ink ink = ink_of(mask);
        ASSERT_TRUE(ink.any()) << c.text;
        EXPECT_GE(ink.left, 0) << c.text;
        // Ink must stop before three quarters of the box width (163 px of 218), so these short
        // lines are drawn whole.
        EXPECT_LT(ink.right, c.width / 2 + c.width / 4) << c.text << ": fits without a cut";
        // At least one empty row stays above and below the ink.
        EXPECT_GT(ink.top, 0) << c.text;
        EXPECT_LT(ink.bottom, c.height - 1) << c.text;
        // Within 2 px at s = 1; the font's own ascent and descent scale with it.
        EXPECT_NEAR(ink.middle_y(), c.height / 2.0, 2.0 * c.scale) << c.text;
    }
}

TEST(PangoGlyphs, TooLongATitleEndsWithAnEllipsisInsideTheBox) {
    const std::string title = "Clip saved from a game with a very long name indeed";
    const GlyphMask wide = draw(title, 2000, 22, 15.5F, true);
    // Drawn in a 2000 px box, the title's natural width exceeds 218 px, so the narrow version has
    // to be cut.
    ASSERT_GT(ink_of(wide).right, 218) << "the whole title is wider than the box";

    const GlyphMask cut = draw(title, 218, 22, 15.5F, true);
    const Ink ink = ink_of(cut);
    ASSERT_TRUE(ink.any());
    EXPECT_GT(ink.right, 218 / 2);
    EXPECT_LT(ink.right, 218 - 1) << "the ink ends before the box's right edge";
    // The last few pixels of ink are the ellipsis: dots on the baseline, far lower than letters.
    const Ink dots = ink_of(cut, ink.right - 10, ink.right + 1);
    // Those columns may be at most a third as tall as the line's ink.
    EXPECT_LE(dots.bottom - dots.top + 1, (ink.bottom - ink.top + 1) / 3);
}

TEST(PangoGlyphs, AmpersandIsDrawnAsItself) {
    const Ink with = ink_of(draw("A&B", 218, 22, 15.5F, true));
    const Ink without = ink_of(draw("AB", 218, 22, 15.5F, true));
    // The ampersand adds more than 5 px of width and more than 20 inked pixels, so it is neither
    // dropped nor swallowed.
    EXPECT_GT(with.right - with.left, without.right - without.left + 5);
    EXPECT_GT(with.pixels, without.pixels + 20);
}

TEST(PangoGlyphs, CjkAndBrokenTextStillDrawInk) {
    EXPECT_TRUE(ink_of(draw("原神 · 0:30", 218, 20, 13.0F, false)).any());
    // "\xFF" is not valid UTF-8, yet the rest of the string must still be drawn. The empty string
    // must draw nothing.
    EXPECT_TRUE(ink_of(draw("bad \xFF byte", 218, 20, 13.0F, false)).any());
    EXPECT_FALSE(ink_of(draw("", 218, 20, 13.0F, false)).any());
}

}  // namespace
}  // namespace nurvo::overlay
