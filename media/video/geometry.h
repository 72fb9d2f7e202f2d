#pragma once
// Picture sizes of a capture: the output size chosen from the captured size and the planned
// height, and where a captured picture lands inside the output.

#include <cstdint>
#include <optional>

namespace nurvo::video {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

// The encoder's fixed output size. A source up to 3 % shorter than the planned height is scaled
// up to it, a smaller one is kept; the width keeps the source's aspect, snapped to exactly 16:9
// when within 1 % of it; both are even and at least 2.
Size output_size(Size source, std::optional<std::uint32_t> planned_height);

// Where the source picture goes in the output: the whole output when the two scales differ by
// less than 1 %, else scaled with its aspect kept and centred.
Rect letterbox(Size source, Size output);

}  // namespace nurvo::video
