// Settings apply: the new settings saved, put in force, and each changed part of the running
// service brought in line with them.
#include <mutex>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "core/config/settings_file.h"
#include "core/config/validate.h"
#include "core/library/library.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "service/capture/buffer.h"
#include "service/daemon.h"
#include "service/events.h"
#include "service/library/clip_library.h"
#include "service/settings/settings.h"

namespace nurvo::service::settings {

namespace {

bool hotkeys_differ(const config::HotkeyConfig& a, const config::HotkeyConfig& b) {
    return a.save_clip != b.save_clip || a.toggle_recording != b.toggle_recording ||
           a.mark_moment != b.mark_moment;
}

bool games_differ(const config::GamesConfig& a, const config::GamesConfig& b) {
    return a.custom != b.custom || a.disabled != b.disabled;
}

// Every video key and every audio key but the two volumes shape the running capture.
bool capture_differs(const config::Config& a, const config::Config& b) {
    if (a.video != b.video) {
        return true;
    }
    config::AudioConfig a_audio = a.audio;
    a_audio.system_volume = b.audio.system_volume;
    a_audio.microphone_volume = b.audio.microphone_volume;
    return a_audio != b.audio;
}

// Volumes change on the running tracks; a pipeline started later reads the settings.
void apply_volumes(Daemon& daemon, const config::AudioConfig& audio) {
    if (!daemon.recorder().set_volumes(audio.system_volume, audio.microphone_volume)) {
        return;
    }
    NURVO_LOG_INFO(log_target, "audio volumes: system {}%, microphone {}%", audio.system_volume,
                   audio.microphone_volume);
}

void apply_capture(Daemon& daemon, const config::Config& old, const config::Config& next,
                   bool restart) {
    capture::Recorder& recorder = daemon.recorder();
    const std::optional<video::CaptureTarget> running = recorder.running_target();
    if (!running) {
        return;
    }
    const bool recording = recorder.session_open();
    if (!next.buffer.enabled && !recording) {
        recorder.stop_capture();
        return;
    }
    if (!restart) {
        return;
    }
    if (old.video.capture == next.video.capture && old.video.monitor == next.video.monitor) {
        recorder.restart_capture(*running);
        return;
    }
    video::CaptureTarget target = capture::buffer::capture_target(next, daemon.games().current());
    recorder.restart_capture(std::move(target));
}

// The library store belongs to the clips folder in effect: a new folder gets a store of its
// own, loaded on first use (the library logs the change). The old store is dropped without a
// save: every change was saved as it was made, and the old folder's files stay exactly as they
// are.
void follow_clips_folder(Daemon& daemon) {
    std::ignore = daemon.library().follow_clips_folder();
}

}  // namespace

Result<Applied> apply(Daemon& daemon, config::Config next) {
    Applied applied;
    applied.warnings = config::validate_settings(next);
    if (auto warning = check_clips_dir(*daemon.platform(), next)) {
        applied.warnings.push_back(std::move(*warning));
    }

    // One apply at a time from here on: otherwise two applies could save in one order and put
    // their settings in force in the other, leaving the file and the service disagreeing.
    const auto one_at_a_time = daemon.settings_in_force().one_apply_at_a_time();
    const config::Config old = daemon.settings();
    if (Result<void> saved = config::save_settings(next, daemon.settings_in_force().file());
        !saved) {
        NURVO_LOG_ERROR(log_target, "could not save settings: {}", saved.error().message);
        return fail(fmt::format("could not save settings: {}", saved.error().message));
    }
    daemon.settings_in_force().put(next);
    follow_clips_folder(daemon);

    daemon.recorder().set_ring_limits(capture::ring_limits(next));
    if (hotkeys_differ(old.hotkeys, next.hotkeys)) {
        daemon.register_hotkeys();
    }
    if (old.general.autostart != next.general.autostart) {
        daemon::apply_autostart(daemon);
    }
    if (games_differ(old.games, next.games)) {
        daemon.games().rebuild_table();
    }
    const bool restart = capture_differs(old, next);
    if (!restart && (old.audio.system_volume != next.audio.system_volume ||
                     old.audio.microphone_volume != next.audio.microphone_volume)) {
        apply_volumes(daemon, next.audio);
    }
    apply_capture(daemon, old, next, restart);
    if (old.buffer.always != next.buffer.always ||
        old.games.auto_buffer_on_game != next.games.auto_buffer_on_game ||
        old.buffer.enabled != next.buffer.enabled) {
        daemon.recorder().set_buffer_mode(capture::BufferMode::automatic);
    }
    daemon.announce(event::SettingsChanged{});
    applied.settings = std::move(next);
    return applied;
}

}  // namespace nurvo::service::settings
