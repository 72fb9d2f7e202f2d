#pragma once
// The game that detection has chosen, as the status reports it. Detection fills it, the pipe
// carries it inside the status record; the IPC module writes and reads it with these member
// names, in this order.

#include <cstdint>
#include <optional>
#include <string>

namespace nurvo::records {

// Why detection chose a game.
enum class DetectionReason : std::uint8_t {
    known_foreground,  // a listed game owns the foreground window
    known_window,      // a listed game has a window open, not in the foreground
    fullscreen,        // no listed game, but the foreground window is full screen
};

struct DetectedGame {
    std::string name;                    // the game's display name
    std::string exe;                     // matching key: executable file name, ASCII lower case
    std::optional<std::int64_t> hwnd;    // the game's window; none when there is no window
    std::optional<std::string> monitor;  // device name of the window's monitor
    bool fullscreen = false;             // the window covers its whole monitor
    bool exclusive = false;  // full screen, foreground, and a full-screen Direct3D app runs
    DetectionReason reason = DetectionReason::known_foreground;

    bool operator==(const DetectedGame&) const = default;
};

}  // namespace nurvo::records
