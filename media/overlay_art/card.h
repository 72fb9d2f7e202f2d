#pragma once
// The notice card: a dark translucent pill with a soft drop shadow, a gloss, a rim light and a
// white disc holding a check mark (or a cross for a failure), painted from signed distances.

#include <cstdint>

#include "media/overlay_art/canvas.h"

namespace nurvo::overlay {

struct CardSize {
    float scale = 1.0F;        // s
    std::int32_t margin = 18;  // m: room for the shadow around the card
    std::int32_t width = 300;  // W
    std::int32_t height = 60;  // H
};

// Paints the card centred in `canvas` (of size (W + 2m) × (H + 2m)); cannot fail.
void paint_card(Canvas& canvas, const CardSize& size, bool failure);

}  // namespace nurvo::overlay
