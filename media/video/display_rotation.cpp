/*
 * Turns the duplication's rotation value into clockwise quarter turns and the size the desktop
 * shows, swapping width and height for one or three turns.
 */
#include "media/video/display_rotation.h"

namespace nurvo::video {
namespace {

bool quarter(QuarterTurns turns) noexcept {
    return turns == QuarterTurns::one || turns == QuarterTurns::three;
}

}  // namespace

RotatedSource rotated_source(Size mode_size, std::uint32_t mode_rotation) noexcept {
    QuarterTurns turns = QuarterTurns::none;
    switch (mode_rotation) {
        // For example, a mode of 1920×1080 with value 2 gives one turn and a source of 1080×1920;
        // 0, 1 and any other value give none and the size unchanged.
        case 2:
            turns = QuarterTurns::one;
            break;
        case 3:
            turns = QuarterTurns::two;
            break;
        case 4:
            turns = QuarterTurns::three;
            break;
        default:
            break;
    }
    return RotatedSource{unrotated_size(mode_size, turns), turns};
}

Size unrotated_size(Size source, QuarterTurns turns) noexcept {
    return quarter(turns) ? Size{source.height, source.width} : source;
}

}  // namespace nurvo::video
