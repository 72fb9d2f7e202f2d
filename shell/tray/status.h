#pragma once
// The tray's texts: the status line of the menu's first entry and the two labels that follow
// the recorder's state, derived from one status record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/wire/status.h"

namespace nurvo::tray {

inline constexpr std::string_view record_label = "Record full session";
inline constexpr std::string_view stop_recording_label = "Stop recording";
inline constexpr std::string_view pause_label = "Pause replay buffer";
inline constexpr std::string_view resume_label = "Resume replay buffer";

struct TrayStatus {
    std::string text;
    std::string_view record_label;  // one of the constants above
    std::string_view pause_label;

    bool operator==(const TrayStatus&) const = default;
};

// Whole seconds of a recording: truncated toward zero; none, negative or NaN gives 0, and a
// value beyond the unsigned 64-bit range the largest such value.
std::uint64_t whole_seconds(std::optional<double> seconds) noexcept;

// "M:SS": whole minutes (not limited to 59), then the seconds as two digits.
std::string recording_time(std::optional<double> seconds);

TrayStatus status_of(const ipc::Status& status);

}  // namespace nurvo::tray
