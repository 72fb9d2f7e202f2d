#pragma once
// What a video source captures.

#include <string>
#include <variant>

#include "media/window_handle.h"

namespace nurvo::video {

struct CaptureTarget {
    struct PrimaryMonitor {
        bool operator==(const PrimaryMonitor&) const = default;
    };
    struct Monitor {
        std::string device_name;  // as the monitor lookup gives it, for example \\.\DISPLAY2
        bool operator==(const Monitor&) const = default;
    };
    struct Window {
        media::WindowHandle handle{};
        bool operator==(const Window&) const = default;
    };

    std::variant<PrimaryMonitor, Monitor, Window> value;

    bool operator==(const CaptureTarget&) const = default;
};

}  // namespace nurvo::video
