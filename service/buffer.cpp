/*
 * Runs the detection pass of the games loop. Each tick snapshots the top windows, matches them
 * against the game table, logs when a game appears, changes or closes, and records the latest game
 * and its closing time in the shared detection state. The returned facts say whether the pass is
 * in grace: always while a game runs, and for stop_after_seconds after one closes. games_loop
 * repeats the pass until the daemon stops, sleeping in short slices between passes.
 */
#include "service/buffer.h"

#include "core/log/log.h"
#include "service/daemon.h"
#include "service/detection.h"

namespace nurvo::service::buffer {

std::string_view reason_name(records::DetectionReason reason) noexcept {
    switch (reason) {
        case records::DetectionReason::known_foreground:
            return "KnownForeground";
        case records::DetectionReason::known_window:
            return "KnownWindow";
        case records::DetectionReason::fullscreen:
            return "Fullscreen";
    }
    return "";
}

PassFacts detect_and_remember(Daemon& daemon) {
    PassFacts facts{daemon.settings(), std::nullopt, 0, false};
    const desktop::WindowSnapshot snapshot = daemon.platform->top_windows();
    facts.game = games::detect(*daemon.game_table.lock(), snapshot,
                               facts.settings.games.detect_fullscreen);
    facts.now_us = daemon.environment.clock->now_us();

    auto detection = daemon.detection.lock();
    // previous refers into the locked state, so it is read before current is overwritten below.
    const auto& previous = detection->current;
    if (previous && !facts.game) {
        NURVO_LOG_INFO(log_target, "game closed: {}", previous->name);
    }
    if (facts.game && (!previous || previous->name != facts.game->name)) {
        NURVO_LOG_INFO(log_target, "game detected: {} ({})", facts.game->name,
                       reason_name(facts.game->reason));
    }
    if (facts.game) {
        detection->last_game = std::pair{facts.game->name, facts.now_us};
        detection->closed_at_us.reset();
    } else if (previous) {
        // Set only on the step from a game to none, so later empty passes keep the first closing
        // time.
        detection->closed_at_us = facts.now_us;
    }
    detection->current = facts.game;
    if (facts.game) {
        facts.in_grace = true;
    } else if (detection->closed_at_us) {
        // A clock that went backwards counts as no time at all.
        const std::uint64_t closed = *detection->closed_at_us;
        // Whole seconds, truncated: a game closed 2.9 s ago gives 2, so with stop_after_seconds 3
        // the grace still holds.
        const std::uint64_t elapsed_s = facts.now_us > closed ? (facts.now_us - closed) / 1'000'000 : 0;
        facts.in_grace = elapsed_s < facts.settings.games.stop_after_seconds;
    }
    return facts;
}

void tick(Daemon& daemon) {
    (void)detect_and_remember(daemon);
}

void games_loop(std::shared_ptr<Daemon> daemon) {
    while (!daemon->stopping()) {
        tick(*daemon);
        // Checking stopping between slices ends the wait after one slice instead of a whole pass.
        for (int slice = 0; slice < slices_per_pass && !daemon->stopping(); ++slice) {
            daemon->environment.clock->sleep_for(pass_slice);
        }
    }
}

}  // namespace nurvo::service::buffer
