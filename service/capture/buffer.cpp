#include "service/capture/buffer.h"

#include "core/log/log.h"
#include "media/video/status_text.h"
#include "service/capture/pipeline.h"
#include "service/capture/recorder.h"
#include "service/daemon.h"

namespace nurvo::service::capture::buffer {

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
    const desktop::WindowSnapshot snapshot = daemon.platform()->top_windows();
    facts.game = daemon.games().detect(snapshot, facts.settings.games.detect_fullscreen);
    facts.now_us = daemon.environment().clock->now_us();

    const games::Remembered remembered = daemon.games().remember(facts.game, facts.now_us);
    const auto& previous = remembered.previous;
    if (previous && !facts.game) {
        NURVO_LOG_INFO(log_target, "game closed: {}", previous->name);
    }
    if (facts.game && (!previous || previous->name != facts.game->name)) {
        NURVO_LOG_INFO(log_target, "game detected: {} ({})", facts.game->name,
                       reason_name(facts.game->reason));
    }
    if (facts.game) {
        facts.in_grace = true;
    } else if (remembered.closed_at_us) {
        // A clock that went backwards counts as no time at all.
        const std::uint64_t closed = *remembered.closed_at_us;
        const std::uint64_t elapsed_s =
            facts.now_us > closed ? (facts.now_us - closed) / 1'000'000 : 0;
        facts.in_grace = elapsed_s < facts.settings.games.stop_after_seconds;
    }
    return facts;
}

namespace {

video::CaptureTarget monitor_target(const std::optional<std::string>& device_name) {
    if (device_name) {
        return {video::CaptureTarget::Monitor{*device_name}};
    }
    return {video::CaptureTarget::PrimaryMonitor{}};
}

// Whether capture should run in this pass.
bool capture_wanted(Recorder& recorder, const PassFacts& facts) {
    const auto& settings = facts.settings;
    if (settings.buffer.enabled) {
        switch (recorder.buffer_mode().copy()) {
            case BufferMode::automatic:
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
    return recorder.session_open();
}

}  // namespace

video::CaptureTarget capture_target(const config::Config& settings,
                                    const std::optional<records::DetectedGame>& game) {
    if (settings.buffer.always || !game) {
        return monitor_target(settings.video.monitor);
    }
    if (settings.video.capture == config::CaptureMode::game_window) {
        if (game->exclusive || !game->hwnd) {
            return monitor_target(game->monitor);
        }
        return {video::CaptureTarget::Window{static_cast<media::WindowHandle>(*game->hwnd)}};
    }
    return monitor_target(settings.video.monitor ? settings.video.monitor : game->monitor);
}

void tick(Daemon& daemon) {
    daemon.recorder().follow(detect_and_remember(daemon));
}

void games_loop(std::shared_ptr<Daemon> daemon) {
    while (!daemon->stopping()) {
        tick(*daemon);
        for (int slice = 0; slice < slices_per_pass && !daemon->stopping(); ++slice) {
            daemon->environment().clock->sleep_for(pass_slice);
        }
    }
}

}  // namespace nurvo::service::capture::buffer

namespace nurvo::service::capture {

void Recorder::follow(const buffer::PassFacts& facts) {
    using buffer::capture_backoff_us;
    using buffer::log_target;

    // A capture that ended by itself: stop it now, start again after the back-off.
    if (capture_stopped_->exchange(false)) {
        NURVO_LOG_WARN(log_target, "capture stopped by itself; restarting in {} if still needed",
                       "3s");
        {
            std::lock_guard control(capture_control_);
            pipeline::stop(*this);
        }
        capture_failure_us_.replace(facts.now_us);
    }
    if (const auto failed = capture_failure_us_.copy();
        failed && (facts.now_us < *failed || facts.now_us - *failed < capture_backoff_us)) {
        return;
    }

    const bool wanted = buffer::capture_wanted(*this, facts);
    std::optional<video::CaptureTarget> current;
    if (auto running = pipeline_.lock(); running->has_value()) {
        current = (*running)->target;
    }
    // While a closed game's grace lasts, capture stays where it is.
    const video::CaptureTarget desired = !facts.game && current && facts.in_grace
                                             ? *current
                                             : buffer::capture_target(facts.settings, facts.game);

    if (!current) {
        if (!wanted) {
            replay_ring_->lock()->clear();
            return;
        }
        NURVO_LOG_INFO(log_target, "starting capture ({})", video::target_text(desired));
        if (Result<void> started = start_capture(desired); !started) {
            capture_failure_us_.replace(facts.now_us);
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
