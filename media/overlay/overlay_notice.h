#pragma once
// A notice card for the user (a clip saved, a moment marked, a failure).

#include <string>

#include "core/config/enums.h"

namespace nurvo::overlay {

struct OverlayNotice {
    std::string title;     // first line, for example "Clip saved"
    std::string detail;    // second line
    bool visible = true;   // false: sound only, no card and no balloon
    bool sound = true;     // play the notice sound
    bool forced = false;   // show even when a window of this process is in front
    bool failure = false;  // failure style and sound; shown even when this process is in front
    config::OverlayCorner corner = config::OverlayCorner::top_center;

    bool operator==(const OverlayNotice&) const = default;
};

}  // namespace nurvo::overlay
