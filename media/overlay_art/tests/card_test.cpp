/*
 * Checks the notice card painter by painting it through the overlay's notice geometry and reading
 * back the BGRA bytes. The tests cover the card's extent and round ends, the check disc, the
 * transparent corners and the centre's values, and the failure cross. A last test compares the
 * bytes with a Python script that paints the card again. Each test paints a fresh canvas through
 * paint(), so the tests share no state.
 */
#include "media/overlay_art/card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/overlay/geometry.h"

namespace nurvo::overlay {
namespace {

// Holds the canvas's bytes row by row, four per pixel, and at() uses `width` as the row length.
struct Painted {
    std::int32_t width = 0;
    std::vector<std::uint8_t> bytes;

    // B, G, R, A of pixel (x, y).
    const std::uint8_t* at(std::int32_t x, std::int32_t y) const {
        return bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                                  4;
    }
    // Red above zero marks the card, because the black shadow around it leaves red at zero.
    bool is_card(std::int32_t x, std::int32_t y) const { return at(x, y)[2] > 0; }
};

// Sizes the canvas from notice_geometry, so the tests use the same window and margins as the
// overlay. At scale 1 that is 336 × 96, with the card covering x 18..317 and y 18..77.
Painted paint(float scale, bool failure) {
    const NoticeGeometry g = notice_geometry(scale);
    Canvas canvas(g.window_width, g.window_height);
    paint_card(canvas, CardSize{g.scale, g.margin, g.card_width, g.card_height}, failure);
    return Painted{canvas.width(), canvas.to_bgra()};
}

TEST(NoticeCard, SpansTheMiddleOfTheWindowWithRoundEnds) {
    const Painted card = paint(1.0F, false);
    // Where the card is, its colour shows; around it there is only the black shadow.
    for (std::int32_t x = 18; x < 318; ++x) {
        EXPECT_TRUE(card.is_card(x, 48)) << x;
    }
    // The pixels one step outside the 300-wide span must show no red, so the card's edge falls
    // exactly at the margin of 18.
    EXPECT_FALSE(card.is_card(17, 48));
    EXPECT_FALSE(card.is_card(318, 48));
    for (std::int32_t y = 18; y < 78; ++y) {
        EXPECT_TRUE(card.is_card(168, y)) << y;
    }
    EXPECT_FALSE(card.is_card(168, 17));
    EXPECT_FALSE(card.is_card(168, 78));
    // The left end is a half circle of radius 30 around (48, 48).
    EXPECT_TRUE(card.is_card(48, 18));
    // The pixel centre of (27, 27) is about 29 from (48, 48), inside radius 30. The pixel centre
    // of (24, 24) is about 33 away, outside it.
    EXPECT_TRUE(card.is_card(27, 27));
    EXPECT_FALSE(card.is_card(24, 24));
    EXPECT_FALSE(card.is_card(18, 18));
    // The bottom-right pixel lies inside the card's bounding box but outside the right end's
    // rounding.
    EXPECT_FALSE(card.is_card(317, 77));
}

TEST(NoticeCard, DiscOfRadius17AtTheRightEnd) {
    const Painted card = paint(1.0F, false);
    // These pixel centres lie about 13.5 to 15.5 from the disc's centre (288, 48), well inside
    // radius 17.
    for (const auto& [x, y] : {std::pair{288, 34}, {288, 62}, {272, 48}, {303, 48}}) {
        EXPECT_GE(card.at(x, y)[2], 240) << x << "," << y;
    }
    // These pixel centres lie 18.5 from the disc's centre, outside radius 17, so they must show
    // little red.
    for (const auto& [x, y] : {std::pair{288, 29}, {288, 67}, {269, 48}, {306, 48}}) {
        EXPECT_LT(card.at(x, y)[2], 100) << x << "," << y;
    }
}

TEST(NoticeCard, FarPixelsStayTransparentAndTheCentreShowsThrough) {
    const Painted card = paint(1.0F, false);
    // The four corners and the middle of the left edge are beyond the shadow's reach, so all four
    // of their bytes stay zero.
    for (const auto& [x, y] : {std::pair{0, 0}, {335, 0}, {0, 95}, {335, 95}, {0, 48}}) {
        for (int byte = 0; byte < 4; ++byte) {
            EXPECT_EQ(card.at(x, y)[byte], 0) << x << "," << y;
        }
    }
    // Body at 0.62 and a faint gloss, no shadow under the card.
    const std::uint8_t* centre = card.at(168, 48);
    EXPECT_NEAR(centre[3], 162, 1);
    // The expected red is 255 × (0.11 × 0.62 × 0.969 + 0.031) = 255 × 0.0971 ≈ 25.
    EXPECT_NEAR(centre[2], std::lround(255 * (0.11 * 0.62 * 0.969 + 0.031)), 1);
}

TEST(NoticeCard, FailureDrawsACrossInsteadOfTheCheck) {
    const Painted check = paint(1.0F, false);
    const Painted cross = paint(1.0F, true);
    // The cross's arms meet at the disc's centre; the check passes below it.
    EXPECT_LT(cross.at(288, 48)[2], 60);
    EXPECT_LT(cross.at(283, 43)[2], 60);
    // The same point (283, 43), up and left of the centre, is dark in the cross but at least 200
    // red in the check, which tells the two marks apart.
    EXPECT_GE(check.at(283, 43)[2], 200);
    std::size_t differing = 0;
    for (std::int32_t y = 0; y < 96; ++y) {
        for (std::int32_t x = 0; x < 336; ++x) {
            if (std::memcmp(check.at(x, y), cross.at(x, y), 4) != 0) {
                ++differing;
                // Every differing pixel centre must lie within 17.5 of the disc's centre, half a
                // pixel beyond radius 17 to allow for edge pixels. So the mark changes nothing
                // outside the disc.
                EXPECT_LE(std::hypot(x + 0.5 - 288, y + 0.5 - 48), 17.5) << x << "," << y;
            }
        }
    }
    // Requires the two marks to differ in more than 50 pixels, so an identical pair of paintings
    // fails.
    EXPECT_GT(differing, 50u);
}

// Python paints the card again from its formulas; our bytes must match within ±1. The PNGs stay
// in the build folder (overlay_cards/) for a reviewer to look at.
TEST(NoticeCard, MatchesAnIndependentPaintingAndIsSavedAsPng) {
    // The PNGs go under the working directory, which outlives the test. The raw bytes go to a
    // temporary folder.
    const std::filesystem::path out = std::filesystem::current_path() / "overlay_cards";
    std::filesystem::create_directories(out);
    nurvo::testing::TempDir dir;
    struct Case {
        float scale;
        bool failure;
        const char* name;
    };
    for (const Case& c : {Case{1.0F, false, "success-1x"}, Case{1.0F, true, "failure-1x"},
                          Case{1.5F, false, "success-1.5x"}, Case{1.5F, true, "failure-1.5x"}}) {
        const Painted card = paint(c.scale, c.failure);
        const auto raw = dir / (std::string(c.name) + ".bgra");
        nurvo::testing::write_file(raw, std::string(card.bytes.begin(), card.bytes.end()));
        const auto result = nurvo::testing::run_python(
            std::filesystem::path(NURVO_SOURCE_DIR) / "media/overlay_art/tests/check_card.py",
            {raw.string(), std::to_string(c.scale), c.failure ? "1" : "0",
             (out / (std::string(c.name) + ".png")).string()});
        // An empty result means the script could not be run at all. Skipping ends the whole test,
        // and cases already compared keep their results.
        if (!result) {
            GTEST_SKIP() << "python3 cannot run here";
        }
        // A non-zero exit code fails the case, and the script's output is attached to the failure
        // message.
        EXPECT_EQ(result->exit_code, 0) << c.name << ": " << result->output;
    }
}

}  // namespace
}  // namespace nurvo::overlay
