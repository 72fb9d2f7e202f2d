#pragma once
// A rotated monitor under desktop duplication: the duplicated picture comes in the panel's own
// orientation, so the capture takes the size the desktop shows (width and height swapped for a
// quarter turn) and has the converter turn the picture upright.

#include <cstdint>

#include "media/video/geometry.h"

namespace nurvo::video {

// Clockwise turns, as the system's display-mode rotation names them.
enum class QuarterTurns : std::uint8_t { none = 0, one = 1, two = 2, three = 3 };

struct RotatedSource {
    Size source;           // as the desktop shows it
    QuarterTurns upright;  // clockwise turn the converter gives the duplicated picture
};

// `mode_rotation`: the duplication's rotation value (0 unspecified, 1 identity, 2 by 90°,
// 3 by 180°, 4 by 270°); unknown values count as none.
RotatedSource rotated_source(Size mode_size, std::uint32_t mode_rotation) noexcept;

// The size of the picture the converter receives for a source of `source` (desktop
// orientation) turned by `turns`.
Size unrotated_size(Size source, QuarterTurns turns) noexcept;

}  // namespace nurvo::video
