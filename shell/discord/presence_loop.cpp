/*
 * Turns the service's readings into a PresenceTarget and calls update_presence once per
 * update_interval until a stop is requested.
 */
#include "shell/discord/presence_loop.h"

namespace nurvo::discord {

std::optional<PresenceTarget> presence_target(PresenceSource& source) {
    // Both flags are checked before detected_game, so no detection lock is taken while presence is
    // off or nothing is captured.
    if (!source.presence_enabled() || !source.capture_running()) {
        return std::nullopt;
    }
    auto game = source.detected_game();
    if (!game) {
        return std::nullopt;
    }
    PresenceTarget target;
    target.icon_key = source.icon_for(game->name);
    target.game_name = std::move(game->name);
    if (game->window) {
        target.process_id = source.window_process(*game->window);
        // A window whose owner cannot be told yields 0, which marks the process as unknown rather
        // than as process 0.
        target.process_id_known = target.process_id != 0;
    }
    return target;
}

void presence_loop(PresenceSource& source, const PresenceSetup& setup,
                   std::uint32_t own_process_id) {
    const Timing& timing = *setup.timing;
    PresenceState state(own_process_id, timing.now());
    while (!source.stop_requested()) {
        update_presence(setup, state, presence_target(source), timing.now());
        timing.sleep(timing.update_interval);
    }
    // Dropping the connection closes the pipe without sending a cleared activity.
    state.connection.reset();
}

}  // namespace nurvo::discord
