/*
 * Tests draw_text with a rasterizer that returns one fully covered pixel, so each pass's position
 * and opacity can be read from single canvas pixels. The tests also check clipping at the canvas
 * edge, empty boxes and a failing rasterizer.
 */
#include "media/overlay_art/text_line.h"

#include <gtest/gtest.h>

#include "media/overlay/testing/scripted_desktop.h"

namespace nurvo::overlay {
namespace {

// A one-pixel mask wherever the box is.
class DotGlyphs final : public GlyphRasterizer {
  public:
    // Ignores the text and the box and always returns a 1 × 1 mask at full coverage. It counts its
    // calls so a test can check that the rasterizer was never reached.
    Result<GlyphMask> rasterize(std::string_view, std::int32_t, std::int32_t, float,
                                bool) override {
        ++calls;
        return GlyphMask{1, 1, {255}};
    }
    int calls = 0;
};

TEST(TextLine, FiveShadowAndTextPasses) {
    Canvas canvas(10, 10);
    DotGlyphs glyphs;
    ASSERT_TRUE(draw_text(canvas, glyphs, "x", TextBox{5, 5, 1, 1, 13.0F, false, 1.0F}));
    struct Case {
        std::int32_t x, y;
        float alpha, white;
    };
    // Over an empty canvas, each pass leaves alpha equal to its opacity: 1 for the text at (5,5),
    // 0.35 at (5,6), 0.25 at (6,6) and (4,6), and 0.15 at (5,7). Only the text pass adds white,
    // and (4,5) stays untouched.
    for (const Case& c :
         {Case{5, 5, 1.0F, 1.0F}, Case{5, 6, 0.35F, 0.0F}, Case{6, 6, 0.25F, 0.0F},
          Case{4, 6, 0.25F, 0.0F}, Case{5, 7, 0.15F, 0.0F}, Case{4, 5, 0.0F, 0.0F}}) {
        EXPECT_FLOAT_EQ(canvas.at(c.x, c.y).a, c.alpha) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(canvas.at(c.x, c.y).r, c.white) << c.x << "," << c.y;
    }
}

TEST(TextLine, IntensityScalesEveryPassAndEdgesAreSkipped) {
    Canvas canvas(2, 2);
    DotGlyphs glyphs;
    // The pass one pixel left falls outside the canvas, the one two rows down below it.
    ASSERT_TRUE(draw_text(canvas, glyphs, "x", TextBox{0, 0, 1, 1, 13.0F, false, 0.72F}));
    EXPECT_FLOAT_EQ(canvas.at(0, 0).a, 0.72F);
    EXPECT_FLOAT_EQ(canvas.at(0, 0).g, 0.72F);
    // Intensity scales the shadows as well, for example 0.35 × 0.72 = 0.252.
    EXPECT_FLOAT_EQ(canvas.at(0, 1).a, 0.35F * 0.72F);
    EXPECT_FLOAT_EQ(canvas.at(1, 1).a, 0.25F * 0.72F);
    EXPECT_FLOAT_EQ(canvas.at(1, 0).a, 0.0F);
}

TEST(TextLine, EmptyBoxDrawsNothingAndFailuresComeBack) {
    Canvas canvas(4, 4);
    DotGlyphs glyphs;
    EXPECT_TRUE(draw_text(canvas, glyphs, "x", TextBox{0, 0, 0, 5, 13.0F, false, 1.0F}));
    // A zero width and a negative height both return before rasterizing.
    EXPECT_TRUE(draw_text(canvas, glyphs, "x", TextBox{0, 0, 5, -1, 13.0F, false, 1.0F}));
    EXPECT_EQ(glyphs.calls, 0);

    testing::BlockGlyphs failing;
    failing.failure = "CreateDIBSection: Not enough memory (0x8007000E)";
    const auto drawn = draw_text(canvas, failing, "x", TextBox{0, 0, 4, 4, 13.0F, false, 1.0F});
    ASSERT_FALSE(drawn);
    // The rasterizer's message comes back unchanged.
    EXPECT_EQ(drawn.error().message, "CreateDIBSection: Not enough memory (0x8007000E)");
}

}  // namespace
}  // namespace nurvo::overlay
