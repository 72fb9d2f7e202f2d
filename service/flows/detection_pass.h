#pragma once
// The detection pass on davive-games, joining the games and the capture rooms: every 2 s it asks
// the platform for the desktop's windows, lets the games room choose the game and remember it,
// and hands what it found to the capture room, which starts, keeps, retargets or stops capture.

#include <chrono>
#include <functional>
#include <string_view>

#include "core/records/detected_game.h"
#include "media/platform.h"
#include "service/capture/buffer.h"
#include "service/capture/recorder.h"
#include "service/clock.h"
#include "service/games/games.h"
#include "service/settings/in_force.h"

namespace nurvo::service::flows {

inline constexpr std::chrono::milliseconds pass_slice{200};
inline constexpr int slices_per_pass = 10;

// What a detection pass joins.
struct DetectionRooms {
    const media::Platform& platform;
    settings::InForce& settings;
    games::Games& games;
    capture::Recorder& recorder;
    Clock& clock;
};

// The pass's first steps: settings copy, window snapshot, detection under the game-table lock,
// and the bookkeeping of the current, last and closed game with its log lines.
capture::buffer::PassFacts detect_and_remember(const DetectionRooms& rooms);

// One detection pass: detect_and_remember, then Recorder::follow. Passes may overlap
// (davive-games and resume_auto); capture control is serialized by the capture-control lock.
void detection_pass(const DetectionRooms& rooms);

// Runs a pass at once, then one every 2 s (ten 200 ms slices that ask `stopping`), until
// `stopping` answers true.
void detection_loop(const DetectionRooms& rooms, const std::function<bool()>& stopping);

// "KnownForeground", "KnownWindow" or "Fullscreen".
std::string_view reason_name(records::DetectionReason reason) noexcept;

}  // namespace nurvo::service::flows
