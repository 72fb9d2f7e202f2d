#pragma once
// Records that the pipe carries and the platform fills: audio devices, monitors and windows.
// The platform's operations return them in this form; the IPC module writes and reads them with
// these member names, in this order.

#include <cstdint>
#include <optional>
#include <string>

namespace nurvo::records {

// One recording endpoint.
struct AudioDevice {
    std::string id;                          // endpoint id; what audio.microphone_device may hold
    std::string name;                        // friendly name, or "(unnamed device)"
    bool is_default = false;                 // default recording device, console role
    bool is_default_communications = false;  // default recording device, communications role

    bool operator==(const AudioDevice&) const = default;
};

// One monitor.
struct MonitorInfo {
    std::string id;           // the display device name
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    std::int32_t x = 0;  // left edge in virtual-screen coordinates
    std::int32_t y = 0;  // top edge
    bool primary = false;
    std::uint32_t refresh_hz = 0;  // 0 when the display mode gives no rate

    bool operator==(const MonitorInfo&) const = default;
};

// One running window, as the service reports it.
struct WindowInfo {
    std::int64_t hwnd = 0;  // the window handle as a number
    std::string exe;        // full executable path
    std::string title;
    bool fullscreen = false;
    bool maximized = false;
    std::optional<std::string> monitor;  // the monitor's device name

    bool operator==(const WindowInfo&) const = default;
};

}  // namespace nurvo::records
