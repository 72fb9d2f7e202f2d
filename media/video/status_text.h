#pragma once
// The texts a video source shows: what it captures, the deviations from the settings it had to
// make, and its one-line status.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/video/capture_target.h"
#include "media/video/geometry.h"

namespace nurvo::video {

// "primary monitor", "monitor \\.\DISPLAY2" or "window 0x1A2B".
std::string target_text(const CaptureTarget& target);

// The notes gathered while a capture sets up, each a deviation from what the settings asked.
// They are shown in a fixed order whatever order they were found in.
struct CaptureNotes {
    std::optional<std::string> refresh;  // the frame rate was cut to the monitor's
    std::optional<std::string> window;   // the window could not be captured, its monitor is
    std::optional<std::string> backend;  // the preferred capture interface was not used

    std::vector<std::string> in_order() const;
};

struct StatusFacts {
    std::string_view backend_name;  // "WGC", "DXGI duplication", …
    const CaptureTarget& target;
    Size source;
    Size output;
    std::uint32_t fps = 0;
    std::string_view encoder_description;
    const CaptureNotes& notes;
};

// "WGC (primary monitor) 2560×1440 → 1920×1080 @ 60 fps → … [note; note]".
std::string status_text(const StatusFacts& facts);

}  // namespace nurvo::video
