/*
 * Decides on each pass whether and where capture runs. capture_wanted combines the buffer mode,
 * the settings and the grace period, with an open session recording keeping capture on regardless.
 * capture_target picks the configured monitor, the game's window or the game's monitor.
 * Recorder::follow applies both: it honours the back-off after a failure, then starts, stops or
 * retargets the pipeline, comparing the desired target with the one the running pipeline reports.
 */
#include "service/capture/buffer.h"

#include "core/log/log.h"
#include "media/video/status_text.h"
#include "service/capture/pipeline.h"
#include "service/capture/recorder.h"

namespace nurvo::service::capture::buffer {

namespace {

video::CaptureTarget monitor_target(const std::optional<std::string>& device_name) {
    // A named device wins; with none, the primary monitor.
    if (device_name) {
        return {video::CaptureTarget::Monitor{*device_name}};
    }
    return {video::CaptureTarget::PrimaryMonitor{}};
}

// Whether capture should run in this pass.
bool capture_wanted(BufferMode mode, bool session_open, const PassFacts& facts) {
    const auto& settings = facts.settings;
    // With the buffer disabled, only an open session keeps capture running.
    if (settings.buffer.enabled) {
        switch (mode) {
            case BufferMode::automatic:
                // Always-on buffering runs without a game; otherwise capture runs while a game
                // runs or its grace lasts, provided auto_buffer_on_game is set.
                if (settings.buffer.always ||
                    (settings.games.auto_buffer_on_game && facts.in_grace)) {
                    return true;
                }
                break;
            case BufferMode::on:
                return true;
            case BufferMode::paused:
                break;
        }
    }
    return session_open;
}

}  // namespace

video::CaptureTarget capture_target(const config::Config& settings,
                                    const std::optional<records::DetectedGame>& game) {
    // Always-on buffering ignores the game and records the configured monitor.
    if (settings.buffer.always || !game) {
        return monitor_target(settings.video.monitor);
    }
    if (settings.video.capture == config::CaptureMode::game_window) {
        // Exclusive games, and games without a window handle, fall back to the game's monitor.
        if (game->exclusive || !game->hwnd) {
            return monitor_target(game->monitor);
        }
        return {video::CaptureTarget::Window{static_cast<media::WindowHandle>(*game->hwnd)}};
    }
    // A configured monitor wins over the game's.
    return monitor_target(settings.video.monitor ? settings.video.monitor : game->monitor);
}

}  // namespace nurvo::service::capture::buffer

namespace nurvo::service::capture {

void Recorder::follow(const buffer::PassFacts& facts) {
    using buffer::capture_backoff_us;
    using buffer::log_target;

    // A capture that ended by itself: stop it now, start again after the back-off.
    if (state_.capture_stopped().exchange(false)) {
        NURVO_LOG_WARN(log_target, "capture stopped by itself; restarting in {} if still needed",
                       "3s");
        {
            // capture_control_ keeps this stop from interleaving with the start, stop and restart
            // helpers.
            std::lock_guard control(capture_control_);
            pipeline::stop(state_);
        }
        state_.capture_failure_us().replace(facts.now_us);
    }
    if (const auto failed = state_.capture_failure_us().copy();
        failed && (facts.now_us < *failed || facts.now_us - *failed < capture_backoff_us)) {
        return;
    }

    const bool wanted = buffer::capture_wanted(state_.buffer_mode().copy(), session_open(), facts);
    std::optional<video::CaptureTarget> current;
    // The pipeline lock is held only for this if statement.
    if (auto running = state_.pipeline().lock(); running->has_value()) {
        current = (*running)->target;
    }
    // While a closed game's grace lasts, capture stays where it is.
    const video::CaptureTarget desired = !facts.game && current && facts.in_grace
                                             ? *current
                                             : buffer::capture_target(facts.settings, facts.game);

    if (!current) {
        if (!wanted) {
            // With capture off and not wanted, any ring contents are dropped.
            state_.replay_ring().with([](auto& ring) { ring.clear(); });
            return;
        }
        NURVO_LOG_INFO(log_target, "starting capture ({})", video::target_text(desired));
        if (Result<void> started = start_capture(desired); !started) {
            // A failed start sets the back-off just as a self-stop does.
            state_.capture_failure_us().replace(facts.now_us);
            NURVO_LOG_ERROR(log_target, "{}", started.error().message);
        }
    } else if (!wanted) {
        NURVO_LOG_INFO(log_target, "no game: stopping capture (idle)");
        stop_capture();
    } else if (*current != desired) {
        NURVO_LOG_INFO(log_target, "capture target changed: {} \u2192 {}",
                       video::target_text(*current), video::target_text(desired));
        restart_capture(desired);
    }
}

}  // namespace nurvo::service::capture
