#include "service/flows/apply_settings.h"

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

namespace nurvo::service::flows {

using settings::log_target;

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
void apply_volumes(capture::Recorder& recorder, const config::AudioConfig& audio) {
    if (!recorder.set_volumes(audio.system_volume, audio.microphone_volume)) {
        return;
    }
    NURVO_LOG_INFO(log_target, "audio volumes: system {}%, microphone {}%", audio.system_volume,
                   audio.microphone_volume);
}

void apply_capture(const SettingsRooms& rooms, const config::Config& old,
                   const config::Config& next, bool restart) {
    capture::Recorder& recorder = rooms.recorder;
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
    video::CaptureTarget target = capture::buffer::capture_target(next, rooms.games.current());
    recorder.restart_capture(std::move(target));
}

}  // namespace

Result<settings::Applied> apply_settings(const SettingsRooms& rooms, config::Config next) {
    settings::Applied applied;
    applied.warnings = config::validate_settings(next);
    if (auto warning = settings::check_clips_dir(rooms.platform, next)) {
        applied.warnings.push_back(std::move(*warning));
    }

    // One apply at a time from here on: otherwise two applies could save in one order and put
    // their settings in force in the other, leaving the file and the service disagreeing.
    const auto one_at_a_time = rooms.settings.one_apply_at_a_time();
    const config::Config old = rooms.settings.copy();
    if (Result<void> saved = config::save_settings(next, rooms.settings.file()); !saved) {
        NURVO_LOG_ERROR(log_target, "could not save settings: {}", saved.error().message);
        return fail(fmt::format("could not save settings: {}", saved.error().message));
    }
    rooms.settings.put(next);
    // The library store belongs to the clips folder in effect: a new folder gets a store of its
    // own, loaded on first use (the library logs the change). The old store is dropped without a
    // save: every change was saved as it was made, and the old folder's files stay exactly as
    // they are.
    std::ignore = rooms.library.follow_clips_folder();

    rooms.recorder.size_ring(next);
    if (hotkeys_differ(old.hotkeys, next.hotkeys)) {
        rooms.hotkeys.register_all();
    }
    if (old.general.autostart != next.general.autostart) {
        settings::apply_autostart(rooms.platform, rooms.autostart_command, next.general.autostart);
    }
    if (games_differ(old.games, next.games)) {
        rooms.games.rebuild_table();
    }
    const bool restart = capture_differs(old, next);
    if (!restart && (old.audio.system_volume != next.audio.system_volume ||
                     old.audio.microphone_volume != next.audio.microphone_volume)) {
        apply_volumes(rooms.recorder, next.audio);
    }
    apply_capture(rooms, old, next, restart);
    if (old.buffer.always != next.buffer.always ||
        old.games.auto_buffer_on_game != next.games.auto_buffer_on_game ||
        old.buffer.enabled != next.buffer.enabled) {
        rooms.recorder.set_buffer_mode(capture::BufferMode::automatic);
    }
    events::emit(rooms.subscribers, event::SettingsChanged{});
    applied.settings = std::move(next);
    return applied;
}

}  // namespace nurvo::service::flows
