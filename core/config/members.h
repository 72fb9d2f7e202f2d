#pragma once
// The settings record's member lists: each section's keys, their order and absence rules, in
// one place. The JSON reader and writer (json_read.cpp, json_write.cpp) and the TOML reader and
// writer (toml_reader.cpp, toml_writer.cpp) walk these lists; nothing else names the keys.
// Every key may be absent and keeps its default then, except a custom game's two.

#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/json/visit.h"
#include "core/support/result.h"

namespace nurvo::config {

// The clips folder, a path held as text. Its readers name it a path in type errors, and a
// writer refuses it with its own message when it is not valid UTF-8 (it may come from a folder
// picker rather than from a reader).
struct PathText {
    // The JSON reading: null or absent is none, a string is the path.
    static Result<void> read(const json::Value& value, json::Form form,
                             std::optional<std::string>& out);
};

// The clean-up policy is an adjacently tagged enumeration: the mode under one key and the
// mode's number (none for `never`) under the other.
inline constexpr std::string_view cleanup_mode_key = "mode";
inline constexpr std::string_view cleanup_value_key = "value";

void visit(auto& v, json::Of<GeneralConfig> auto& general) {
    v.name("struct GeneralConfig");
    v("autostart", general.autostart);
}

void visit(auto& v, json::Of<BufferConfig> auto& buffer) {
    v.name("struct BufferConfig");
    v("enabled", buffer.enabled);
    v("always", buffer.always);
    v("seconds", buffer.seconds);
    v("keep_after_seconds", buffer.keep_after_seconds);
    v("location", buffer.location);
    v("max_ram_mib", buffer.max_ram_mib);
}

void visit(auto& v, json::Of<VideoConfig> auto& video) {
    v.name("struct VideoConfig");
    v("capture", video.capture);
    v("capture_backend", video.capture_backend);
    v("monitor", video.monitor);
    v("profile", video.profile);
    v("resolution", video.resolution);
    v("fps", video.fps);
    v("bitrate_kbps", video.bitrate_kbps);
    v("max_bitrate_kbps", video.max_bitrate_kbps);
    v("encoder", video.encoder);
    v("keyframe_interval_secs", video.keyframe_interval_secs);
    v("gpu_priority", video.gpu_priority);
    v("capture_rate", video.capture_rate);
}

void visit(auto& v, json::Of<AudioConfig> auto& audio) {
    v.name("struct AudioConfig");
    v("system_audio", audio.system_audio);
    v("game_audio_only", audio.game_audio_only);
    v("microphone", audio.microphone);
    v("microphone_device", audio.microphone_device);
    v("separate_tracks", audio.separate_tracks);
    v("bitrate_kbps", audio.bitrate_kbps);
    v("system_volume", audio.system_volume);
    v("microphone_volume", audio.microphone_volume);
}

void visit(auto& v, json::Of<HotkeyConfig> auto& hotkeys) {
    v.name("struct HotkeyConfig");
    v("save_clip", hotkeys.save_clip);
    v("toggle_recording", hotkeys.toggle_recording);
    v("mark_moment", hotkeys.mark_moment);
}

void visit(auto& v, json::Of<CustomGame> auto& game) {
    v.name("struct CustomGame");
    v("name", game.name, json::required);
    v("exe", game.exe, json::required);
}

void visit(auto& v, json::Of<GamesConfig> auto& games) {
    v.name("struct GamesConfig");
    v("auto_buffer_on_game", games.auto_buffer_on_game);
    v("detect_fullscreen", games.detect_fullscreen);
    v("custom", games.custom);
    v("disabled", games.disabled);
    v("stop_after_seconds", games.stop_after_seconds);
}

void visit(auto& v, json::Of<StorageConfig> auto& storage) {
    v.name("struct StorageConfig");
    v("clips_dir", storage.clips_dir, json::keep, PathText{});
    v("cleanup", storage.cleanup);
    v("export_while_gaming", storage.export_while_gaming);
}

void visit(auto& v, json::Of<UpdateConfig> auto& updates) {
    v.name("struct UpdateConfig");
    v("auto", updates.automatic);
}

void visit(auto& v, json::Of<DiscordConfig> auto& discord) {
    v.name("struct DiscordConfig");
    v("presence", discord.presence);
}

void visit(auto& v, json::Of<UiConfig> auto& ui) {
    v.name("struct UiConfig");
    v("theme", ui.theme);
    v("language", ui.language);
    v("reduce_effects", ui.reduce_effects);
    v("welcome_done", ui.welcome_done);
}

void visit(auto& v, json::Of<OverlayConfig> auto& overlay) {
    v.name("struct OverlayConfig");
    v("enabled", overlay.enabled);
    v("sound", overlay.sound);
    v("corner", overlay.corner);
}

// A text from before "version" existed reads as version 1 (the readers set that default).
void visit(auto& v, json::Of<Config> auto& config) {
    v.name("struct Config");
    v("version", config.version);
    v("general", config.general);
    v("buffer", config.buffer);
    v("video", config.video);
    v("audio", config.audio);
    v("hotkeys", config.hotkeys);
    v("games", config.games);
    v("storage", config.storage);
    v("updates", config.updates);
    v("discord", config.discord);
    v("ui", config.ui);
    v("overlay", config.overlay);
}

// Whether `T` is a record with a member list here (a section or a custom game).
template <class T>
concept Listed = requires(json::Plain& walker, const T& record) {
    visit(walker, record);
};

}  // namespace nurvo::config
