#pragma once
// The detection pass on davive-games: every 2 s it asks the platform for the desktop's windows,
// lets game detection choose the game, remembers it, and starts, keeps, retargets or stops
// capture as the buffer mode, the settings, the game and a session recording want.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/config/config.h"
#include "core/records/detected_game.h"
#include "media/video/capture_target.h"

namespace nurvo::service {
class Daemon;
}

namespace nurvo::service::capture::buffer {

inline constexpr std::string_view log_target = "davive::buffer";
inline constexpr std::chrono::milliseconds pass_slice{200};
inline constexpr int slices_per_pass = 10;
// Passes do nothing this long after a failed start or a capture that ended by itself.
inline constexpr std::uint64_t capture_backoff_us = 3'000'000;

// What the first steps of a pass found.
struct PassFacts {
    config::Config settings;                    // the copy the pass works with
    std::optional<records::DetectedGame> game;  // the game detected now
    std::uint64_t now_us = 0;
    bool in_grace = false;  // a game runs, or one closed less than stop_after_seconds ago
};

// Runs a pass at once, then one every 2 s (ten 200 ms slices that watch the stop flag), until
// the stop flag rises; then releases the Daemon.
void games_loop(std::shared_ptr<Daemon> daemon);

// One detection pass: detect_and_remember, then Recorder::follow. Passes may overlap
// (davive-games and resume_auto); capture control is serialized by the capture-control lock.
void tick(Daemon& daemon);

// What capture records: the configured monitor, or the game's window or monitor.
video::CaptureTarget capture_target(const config::Config& settings,
                                    const std::optional<records::DetectedGame>& game);

// The pass's first steps: settings copy, window snapshot, detection under the game-table lock,
// and the bookkeeping of the current, last and closed game with its log lines.
PassFacts detect_and_remember(Daemon& daemon);

// "KnownForeground", "KnownWindow" or "Fullscreen".
std::string_view reason_name(records::DetectionReason reason) noexcept;

}  // namespace nurvo::service::capture::buffer
