// A rotated monitor's duplication: the source size as the desktop shows it and the turn that
// brings the picture upright.

#include <gtest/gtest.h>

#include "media/video/display_rotation.h"

namespace nurvo::video {
namespace {

TEST(DisplayRotation, QuarterTurnsSwapTheSourceAndAreUndoneForThePicture) {
    struct Case {
        std::uint32_t mode_rotation;
        Size source;
        QuarterTurns upright;
    };
    const Size mode{2560, 1440};
    const Case cases[] = {
        {0, {2560, 1440}, QuarterTurns::none},  {1, {2560, 1440}, QuarterTurns::none},
        {2, {1440, 2560}, QuarterTurns::one},   {3, {2560, 1440}, QuarterTurns::two},
        {4, {1440, 2560}, QuarterTurns::three}, {9, {2560, 1440}, QuarterTurns::none},
    };
    for (const Case& c : cases) {
        const RotatedSource rotated = rotated_source(mode, c.mode_rotation);
        EXPECT_EQ(rotated.source, c.source) << c.mode_rotation;
        EXPECT_EQ(rotated.upright, c.upright) << c.mode_rotation;
        EXPECT_EQ(unrotated_size(rotated.source, rotated.upright), mode) << c.mode_rotation;
    }
}

}  // namespace
}  // namespace nurvo::video
