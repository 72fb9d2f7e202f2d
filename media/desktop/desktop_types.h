#pragma once
// What the desktop operations report: the top-level windows of the desktop and the verdict on a
// folder that might hold the clips.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/window_handle.h"

namespace nurvo::desktop {

// One visible, unowned top-level window of another process.
struct TopWindow {
    std::string exe;                     // full path of the process image, never empty
    std::string title;                   // may be empty
    std::optional<std::string> monitor;  // device name of the nearest monitor
    media::WindowHandle hwnd{};
    bool fullscreen = false;  // its rectangle covers its monitor's whole rectangle
    bool maximized = false;

    bool operator==(const TopWindow&) const = default;
};

struct WindowSnapshot {
    std::optional<media::WindowHandle> foreground;  // need not be one of `windows`
    std::vector<TopWindow> windows;                 // top of the Z order first
    bool exclusive_fullscreen = false;              // a full-screen Direct3D application is running

    bool operator==(const WindowSnapshot&) const = default;
};

// The verdict on a folder path.
struct FolderCheck {
    enum class Verdict : unsigned char {
        rejected,     // it cannot be a clips folder
        unavailable,  // acceptable, but its drive is not there now
        usable,
    };
    Verdict verdict = Verdict::rejected;
    std::string reason;  // empty when usable

    static FolderCheck usable() { return FolderCheck{Verdict::usable, {}}; }
    static FolderCheck unavailable(std::string why) {
        return FolderCheck{Verdict::unavailable, std::move(why)};
    }
    static FolderCheck rejected(std::string why) {
        return FolderCheck{Verdict::rejected, std::move(why)};
    }

    bool operator==(const FolderCheck&) const = default;
};

}  // namespace nurvo::desktop
