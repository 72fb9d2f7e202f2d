/*
 * Turns one service status record into the tray's texts: the menu's status line, worded per state
 * word, and which record/stop and pause/resume labels to show. The recording time goes through
 * whole_seconds, which clamps any double into the unsigned range before it is split into minutes
 * and seconds.
 */
#include "shell/tray/status.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace nurvo::tray {

std::uint64_t whole_seconds(std::optional<double> seconds) noexcept {
    if (!seconds || std::isnan(*seconds) || *seconds <= 0.0) {
        return 0;
    }
    // 2^64 is exact as a double; anything at or above it does not fit.
    constexpr double limit = 18446744073709551616.0;
    if (*seconds >= limit) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(*seconds);  // truncates toward zero
}

std::string recording_time(std::optional<double> seconds) {
    const std::uint64_t whole = whole_seconds(seconds);
    // For example 125.9 truncates to 125 and gives "2:05"; 3725 gives "62:05".
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

TrayStatus status_of(const ipc::Status& status) {
    TrayStatus out;
    if (status.state == "paused") {
        out.text = "Paused";
    } else if (status.state == "recording") {
        out.text = "Recording full session " + recording_time(status.recording_seconds);
    } else if (status.state == "buffering") {
        out.text =
            status.game
                ? fmt::format("Clipping {} ({} s)", *status.game, status.buffer_target_seconds)
                : fmt::format("Clipping your screen ({} s)", status.buffer_target_seconds);
    } else {
        out.text = "Idle: waiting for a game";
    }
    out.record_label = status.state == "recording" ? stop_recording_label : record_label;
    out.pause_label = status.state == "paused" ? resume_label : pause_label;
    return out;
}

}  // namespace nurvo::tray
