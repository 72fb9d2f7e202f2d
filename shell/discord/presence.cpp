/*
 * Keeps Discord's shown activity in step with the wanted target, one call per loop step.
 * update_presence first lets follow_target fold the target into state.game, and clears the
 * activity by dropping the connection when there is no game. It then does nothing while the last
 * sent activity still matches and is fresh, or while a retry wait runs. Otherwise it picks a
 * process with choose_process_id, reuses or replaces the connection through connection_for, sends
 * SET_ACTIVITY and records the success. Any failure goes through record_failure, which drops the
 * connection and schedules the next retry.
 */
#include "shell/discord/presence.h"

#include "core/log/log.h"
#include "shell/discord/activity.h"
#include "shell/discord/connect.h"
#include "shell/discord/exchange.h"

namespace nurvo::discord {
namespace {

void follow_target(const PresenceSetup& setup, PresenceState& state,
                   const std::optional<PresenceTarget>& target, MonotonicTime now) {
    if (!target) {
        state.game.reset();
        return;
    }
    // A new name starts a new game with a fresh start time, so Discord's elapsed timer restarts.
    // The same name keeps its start time and late flag.
    if (!state.game || state.game->name != target->game_name) {
        state.game = CurrentGame{
            .name = target->game_name,
            .icon_key = target->icon_key,
            .process_id_known = target->process_id_known,
            .process_id = target->process_id,
            .start_unix_seconds = setup.timing->unix_seconds(),
            .late = now - state.started_at >= setup.timing->late_after,
        };
        return;
    }
    state.game->icon_key = target->icon_key;
    // A known process id is kept when a later target lacks one; only a newly known id replaces it.
    if (target->process_id_known) {
        state.game->process_id_known = true;
        state.game->process_id = target->process_id;
    }
}

// The game's own process once Discord may tie the activity to it; the program's otherwise.
std::uint32_t choose_process_id(const PresenceState& state) {
    // Only called while state.game is set.
    const CurrentGame& game = *state.game;
    if (game.process_id_known) {
        const bool connected_for_game =
            state.connection && state.connection->process_id == game.process_id;
        const bool never_announced = !state.announced_process_ids.contains(game.process_id);
        // The game's own process is used when the open connection was made for it, or when the
        // game appeared late and that process never had an activity accepted. For example, a game
        // seen at 3 s with pid 4242 is shown on own_process_id.
        if (connected_for_game || (game.late && never_announced)) {
            return game.process_id;
        }
    }
    return state.own_process_id;
}

// Keeps the open connection when it was made for `process_id`; otherwise connects anew and
// closes the old one after the attempt, whatever its outcome.
Result<std::unique_ptr<DiscordConnection>> connection_for(const PresenceSetup& setup,
                                                          PresenceState& state,
                                                          std::uint32_t process_id) {
    // The old connection is moved out first, so state.connection is empty whatever happens next.
    // On success the caller stores the returned connection back.
    std::unique_ptr<DiscordConnection> held = std::move(state.connection);
    if (held && held->process_id == process_id) {
        return held;
    }
    auto fresh = connect(*setup.opener, *setup.timing, setup.application_id, process_id);
    held.reset();
    return fresh;
}

void record_failure(PresenceState& state, const Error& error, MonotonicTime now,
                    const Timing& timing) {
    state.connection.reset();
    // Only the first failure in a row is logged at info level. Later ones go to debug until a
    // success clears failing.
    if (state.failing) {
        NURVO_LOG_DEBUG(log_target, "discord: still not shown ({})", error.message);
    } else {
        NURVO_LOG_INFO(log_target, "discord: presence not shown ({}); retrying every 30 s",
                       error.message);
        state.failing = true;
    }
    // Forgetting last_sent forces a full resend once the retry wait ends, even when the wanted
    // activity is unchanged.
    state.last_sent.reset();
    state.retry_after = now + timing.retry_interval;
}

}  // namespace

void update_presence(const PresenceSetup& setup, PresenceState& state,
                     const std::optional<PresenceTarget>& target, MonotonicTime now) {
    const Timing& timing = *setup.timing;
    follow_target(setup, state, target, now);
    if (!state.game) {
        // Closing the pipe is how the activity is cleared.
        if (state.connection) {
            state.connection.reset();
            NURVO_LOG_DEBUG(log_target, "discord: presence cleared");
        }
        state.last_sent.reset();
        return;
    }
    const CurrentGame& game = *state.game;
    const SentActivity wanted{
        .start_unix_seconds = game.start_unix_seconds,
        .process_id = choose_process_id(state),
        .name = game.name,
        .icon_key = game.icon_key,
        .sent_at = now,
    };
    // Nothing is sent while the same activity went out less than refresh_interval ago. After that,
    // the same activity is sent again as a refresh.
    if (state.last_sent && state.last_sent->shows_the_same(wanted) &&
        now - state.last_sent->sent_at < timing.refresh_interval) {
        return;
    }
    // A pending retry wait holds back even a changed activity until it expires.
    if (state.retry_after && now < *state.retry_after) {
        return;
    }
    auto connection = connection_for(setup, state, wanted.process_id);
    if (!connection) {
        record_failure(state, connection.error(), now, timing);
        return;
    }
    const ActivityContent content{game.name, game.icon_key, game.start_unix_seconds};
    if (auto shown = set_activity(**connection, wanted.process_id,
                                  activity_json(content, setup.download_page));
        !shown) {
        record_failure(state, shown.error(), now, timing);
        return;
    }
    // Only game processes are recorded; the program's own id never enters announced_process_ids.
    if (wanted.process_id != state.own_process_id) {
        state.announced_process_ids.insert(wanted.process_id);
    }
    // Refreshes of an unchanged activity are not logged.
    if (!state.last_sent || !state.last_sent->shows_the_same(wanted)) {
        NURVO_LOG_INFO(log_target, "discord: showing \"Clipping {}\" ({})", game.name,
                       wanted.process_id == state.own_process_id ? "on Nurvo's process"
                                                                 : "on the game's process");
    }
    state.connection = std::move(*connection);
    state.last_sent = wanted;
    state.retry_after.reset();
    state.failing = false;
}

}  // namespace nurvo::discord
