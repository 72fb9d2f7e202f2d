// Writing the settings record as compact or pretty JSON.

#include "core/config/config.h"
#include "core/json/writer.h"
#include "core/support/utf8.h"

namespace nurvo::config {
namespace {

void write_optional(json::Writer& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

template <SettingsEnum E>
void write_enum(json::Writer& out, std::string_view key, E value) {
    out.key(key);
    out.string(to_text(value));
}

void write_number(json::Writer& out, std::string_view key, std::uint32_t value) {
    out.key(key);
    out.unsigned_integer(value);
}

void write_flag(json::Writer& out, std::string_view key, bool value) {
    out.key(key);
    out.boolean(value);
}

void write_text(json::Writer& out, std::string_view key, std::string_view value) {
    out.key(key);
    out.string(value);
}

void write_cleanup(json::Writer& out, const Cleanup& cleanup) {
    out.begin_object();
    write_enum(out, "mode", cleanup.mode);
    if (cleanup.mode != CleanupMode::never) {
        write_number(out, "value", cleanup.value);
    }
    out.end_object();
}

void write_config(json::Writer& out, const Config& config) {
    out.begin_object();
    write_number(out, "version", config.version);

    out.key("general");
    out.begin_object();
    write_flag(out, "autostart", config.general.autostart);
    out.end_object();

    const BufferConfig& buffer = config.buffer;
    out.key("buffer");
    out.begin_object();
    write_flag(out, "enabled", buffer.enabled);
    write_flag(out, "always", buffer.always);
    write_number(out, "seconds", buffer.seconds);
    write_number(out, "keep_after_seconds", buffer.keep_after_seconds);
    write_enum(out, "location", buffer.location);
    write_number(out, "max_ram_mib", buffer.max_ram_mib);
    out.end_object();

    const VideoConfig& video = config.video;
    out.key("video");
    out.begin_object();
    write_enum(out, "capture", video.capture);
    write_enum(out, "capture_backend", video.capture_backend);
    out.key("monitor");
    write_optional(out, video.monitor);
    write_enum(out, "profile", video.profile);
    write_enum(out, "resolution", video.resolution);
    write_number(out, "fps", video.fps);
    write_number(out, "bitrate_kbps", video.bitrate_kbps);
    write_number(out, "max_bitrate_kbps", video.max_bitrate_kbps);
    write_enum(out, "encoder", video.encoder);
    write_number(out, "keyframe_interval_secs", video.keyframe_interval_secs);
    write_enum(out, "gpu_priority", video.gpu_priority);
    write_enum(out, "capture_rate", video.capture_rate);
    out.end_object();

    const AudioConfig& audio = config.audio;
    out.key("audio");
    out.begin_object();
    write_flag(out, "system_audio", audio.system_audio);
    write_flag(out, "game_audio_only", audio.game_audio_only);
    write_flag(out, "microphone", audio.microphone);
    out.key("microphone_device");
    write_optional(out, audio.microphone_device);
    write_flag(out, "separate_tracks", audio.separate_tracks);
    write_number(out, "bitrate_kbps", audio.bitrate_kbps);
    write_number(out, "system_volume", audio.system_volume);
    write_number(out, "microphone_volume", audio.microphone_volume);
    out.end_object();

    out.key("hotkeys");
    out.begin_object();
    write_text(out, "save_clip", config.hotkeys.save_clip);
    write_text(out, "toggle_recording", config.hotkeys.toggle_recording);
    write_text(out, "mark_moment", config.hotkeys.mark_moment);
    out.end_object();

    const GamesConfig& games = config.games;
    out.key("games");
    out.begin_object();
    write_flag(out, "auto_buffer_on_game", games.auto_buffer_on_game);
    write_flag(out, "detect_fullscreen", games.detect_fullscreen);
    out.key("custom");
    out.begin_array();
    for (const CustomGame& game : games.custom) {
        out.begin_object();
        write_text(out, "name", game.name);
        write_text(out, "exe", game.exe);
        out.end_object();
    }
    out.end_array();
    out.key("disabled");
    out.begin_array();
    for (const std::string& exe : games.disabled) {
        out.string(exe);
    }
    out.end_array();
    write_number(out, "stop_after_seconds", games.stop_after_seconds);
    out.end_object();

    out.key("storage");
    out.begin_object();
    out.key("clips_dir");
    write_optional(out, config.storage.clips_dir);
    out.key("cleanup");
    write_cleanup(out, config.storage.cleanup);
    write_flag(out, "export_while_gaming", config.storage.export_while_gaming);
    out.end_object();

    out.key("updates");
    out.begin_object();
    write_flag(out, "auto", config.updates.automatic);
    out.end_object();

    out.key("discord");
    out.begin_object();
    write_flag(out, "presence", config.discord.presence);
    out.end_object();

    out.key("ui");
    out.begin_object();
    write_enum(out, "theme", config.ui.theme);
    write_text(out, "language", config.ui.language);
    write_flag(out, "reduce_effects", config.ui.reduce_effects);
    write_flag(out, "welcome_done", config.ui.welcome_done);
    out.end_object();

    out.key("overlay");
    out.begin_object();
    write_flag(out, "enabled", config.overlay.enabled);
    write_flag(out, "sound", config.overlay.sound);
    write_enum(out, "corner", config.overlay.corner);
    out.end_object();

    out.end_object();
}

}  // namespace

Result<void> Config::to_json(json::Writer& out) const {
    // The folder is the one text that may come from outside the readers (a folder picker).
    if (storage.clips_dir && !utf8::is_valid(*storage.clips_dir)) {
        return fail("path contains invalid UTF-8 characters");
    }
    write_config(out, *this);
    return {};
}

Result<void> Config::to_json(std::string& out) const {
    json::Writer writer(out, json::Layout::compact);
    return to_json(writer);
}

Result<void> Config::to_json_pretty(std::string& out) const {
    json::Writer writer(out, json::Layout::pretty);
    return to_json(writer);
}

}  // namespace nurvo::config
