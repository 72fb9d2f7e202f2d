#pragma once
// A monitor as a window or a capture output sees it.

#include <cstdint>
#include <string>

namespace nurvo::video {

// A rectangle in virtual-screen pixels; right and bottom are exclusive.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const ScreenRect&) const = default;
};

struct MonitorRef {
    std::string device_name;  // "\\.\DISPLAY2" on Windows, the XRandR monitor name on X11
    ScreenRect rect;          // the whole monitor, not its work area
    bool primary = false;

    bool operator==(const MonitorRef&) const = default;
};

}  // namespace nurvo::video
