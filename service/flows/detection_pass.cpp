/*
 * Runs periodic game detection. Each pass copies the settings in force, snapshots the top windows
 * and lets the games room detect and remember a game. It then logs openings and closings, works
 * out whether capture is still in its grace period, and hands those facts to the recorder.
 * detection_loop repeats passes and sleeps in short slices so a stop request is seen within one
 * slice.
 */
#include "service/flows/detection_pass.h"

#include "core/log/log.h"

namespace nurvo::service::flows {

using capture::buffer::log_target;

std::string_view reason_name(records::DetectionReason reason) noexcept {
    switch (reason) {
        case records::DetectionReason::known_foreground:
            return "KnownForeground";
        case records::DetectionReason::known_window:
            return "KnownWindow";
        case records::DetectionReason::fullscreen:
            return "Fullscreen";
    }
    // Reached only for a value outside the three enumerators, which then gets an empty name.
    return "";
}

capture::buffer::PassFacts detect_and_remember(const DetectionRooms& rooms) {
    capture::buffer::PassFacts facts{rooms.settings.copy(), std::nullopt, 0, false};
    const desktop::WindowSnapshot snapshot = rooms.platform.top_windows();
    facts.game = rooms.games.detect(snapshot, facts.settings.games.detect_fullscreen);
    facts.now_us = rooms.clock.now_us();

    // remember returns the game seen on the previous pass, so the two log lines below fire only on
    // a change of name or presence.
    const games::Remembered remembered = rooms.games.remember(facts.game, facts.now_us);
    const auto& previous = remembered.previous;
    if (previous && !facts.game) {
        NURVO_LOG_INFO(log_target, "game closed: {}", previous->name);
    }
    if (facts.game && (!previous || previous->name != facts.game->name)) {
        NURVO_LOG_INFO(log_target, "game detected: {} ({})", facts.game->name,
                       reason_name(facts.game->reason));
    }
    // Grace holds while a game is seen; with none and no closing time, in_grace keeps its initial
    // false.
    if (facts.game) {
        facts.in_grace = true;
    } else if (remembered.closed_at_us) {
        // A clock that went backwards counts as no time at all.
        const std::uint64_t closed = *remembered.closed_at_us;
        // Whole seconds, truncated: closed at 10'000'000 µs and now 12'500'000 µs gives 2, still
        // in grace when stop_after_seconds is 3.
        const std::uint64_t elapsed_s =
            facts.now_us > closed ? (facts.now_us - closed) / 1'000'000 : 0;
        facts.in_grace = elapsed_s < facts.settings.games.stop_after_seconds;
    }
    return facts;
}

void detection_pass(const DetectionRooms& rooms) {
    rooms.recorder.follow(detect_and_remember(rooms));
}

void detection_loop(const DetectionRooms& rooms, const std::function<bool()>& stopping) {
    while (!stopping()) {
        detection_pass(rooms);
        // A stop asked mid-wait is noticed within 200 ms rather than after the full 2 s.
        for (int slice = 0; slice < slices_per_pass && !stopping(); ++slice) {
            rooms.clock.sleep_for(pass_slice);
        }
    }
}

}  // namespace nurvo::service::flows
