#pragma once
// The capture room's side of the detection pass: what a pass found, and how capture follows it
// (Recorder::follow starts, keeps, retargets or stops capture as the buffer mode, the settings,
// the game and a session recording want). The pass itself joins the games and the capture rooms
// and lives in service/flows/detection_pass.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/config/config.h"
#include "core/records/detected_game.h"
#include "media/video/capture_target.h"

namespace nurvo::service::capture::buffer {

inline constexpr std::string_view log_target = "davive::buffer";
// Passes do nothing this long after a failed start or a capture that ended by itself.
inline constexpr std::uint64_t capture_backoff_us = 3'000'000;

// What the first steps of a pass found.
struct PassFacts {
    config::Config settings;                    // the copy the pass works with
    std::optional<records::DetectedGame> game;  // the game detected now
    std::uint64_t now_us = 0;
    bool in_grace = false;  // a game runs, or one closed less than stop_after_seconds ago
};

// What capture records: the configured monitor, or the game's window or monitor.
video::CaptureTarget capture_target(const config::Config& settings,
                                    const std::optional<records::DetectedGame>& game);

}  // namespace nurvo::service::capture::buffer
