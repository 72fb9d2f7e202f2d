// The settings file's writer: one fixed layout, written by hand so the order of tables and keys
// never depends on a library's formatter.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/support/utf8.h"

namespace nurvo::config {
namespace {

class TomlWriter {
  public:
    explicit TomlWriter(std::string& out) : out_(out) {}

    void table(std::string_view header) { out_ += fmt::format("\n[{}]\n", header); }
    void table_entry(std::string_view header) { out_ += fmt::format("\n[[{}]]\n", header); }

    void boolean(std::string_view key, bool value) {
        line(key);
        out_ += value ? "true" : "false";
        out_ += '\n';
    }
    void number(std::string_view key, std::uint32_t value) {
        line(key);
        out_ += std::to_string(value);
        out_ += '\n';
    }
    void text(std::string_view key, std::string_view value) {
        line(key);
        quoted(value);
        out_ += '\n';
    }
    template <SettingsEnum E>
    void enumeration(std::string_view key, E value) {
        text(key, to_text(value));
    }
    void optional_text(std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            text(key, *value);
        }
    }
    void text_list(std::string_view key, const std::vector<std::string>& values) {
        line(key);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                out_ += ", ";
            }
            quoted(values[i]);
        }
        out_ += "]\n";
    }
    void empty_list(std::string_view key) {
        line(key);
        out_ += "[]\n";
    }

  private:
    void line(std::string_view key) {
        out_ += key;
        out_ += " = ";
    }

    // A TOML basic string. Every control character and DEL is escaped: TOML refuses them raw.
    void quoted(std::string_view value) {
        out_ += '"';
        for (char c : value) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        out_ += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    std::string& out_;
};

// The key path of the first text that is not valid UTF-8, if any.
std::optional<std::string_view> invalid_text(const Config& c) {
    const std::pair<std::string_view, const std::optional<std::string>*> options[] = {
        {"video.monitor", &c.video.monitor},
        {"audio.microphone_device", &c.audio.microphone_device},
        {"storage.clips_dir", &c.storage.clips_dir},
    };
    for (const auto& [key, value] : options) {
        if (*value && !utf8::is_valid(**value)) {
            return key;
        }
    }
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"hotkeys.save_clip", &c.hotkeys.save_clip},
        {"hotkeys.toggle_recording", &c.hotkeys.toggle_recording},
        {"hotkeys.mark_moment", &c.hotkeys.mark_moment},
        {"ui.language", &c.ui.language},
    };
    for (const auto& [key, value] : texts) {
        if (!utf8::is_valid(*value)) {
            return key;
        }
    }
    for (const CustomGame& game : c.games.custom) {
        if (!utf8::is_valid(game.name) || !utf8::is_valid(game.exe)) {
            return "games.custom";
        }
    }
    for (const std::string& entry : c.games.disabled) {
        if (!utf8::is_valid(entry)) {
            return "games.disabled";
        }
    }
    return std::nullopt;
}

}  // namespace

Result<void> Config::to_toml(std::string& out) const {
    if (std::optional<std::string_view> key = invalid_text(*this)) {
        if (*key == "storage.clips_dir") {
            return fail("path contains invalid UTF-8 characters");
        }
        return fail(fmt::format("{} contains invalid UTF-8 characters", *key));
    }
    TomlWriter w(out);
    w.number("version", version);

    w.table("general");
    w.boolean("autostart", general.autostart);

    w.table("buffer");
    w.boolean("enabled", buffer.enabled);
    w.boolean("always", buffer.always);
    w.number("seconds", buffer.seconds);
    w.number("keep_after_seconds", buffer.keep_after_seconds);
    w.enumeration("location", buffer.location);
    w.number("max_ram_mib", buffer.max_ram_mib);

    w.table("video");
    w.enumeration("capture", video.capture);
    w.enumeration("capture_backend", video.capture_backend);
    w.optional_text("monitor", video.monitor);
    w.enumeration("profile", video.profile);
    w.enumeration("resolution", video.resolution);
    w.number("fps", video.fps);
    w.number("bitrate_kbps", video.bitrate_kbps);
    w.number("max_bitrate_kbps", video.max_bitrate_kbps);
    w.enumeration("encoder", video.encoder);
    w.number("keyframe_interval_secs", video.keyframe_interval_secs);
    w.enumeration("gpu_priority", video.gpu_priority);
    w.enumeration("capture_rate", video.capture_rate);

    w.table("audio");
    w.boolean("system_audio", audio.system_audio);
    w.boolean("game_audio_only", audio.game_audio_only);
    w.boolean("microphone", audio.microphone);
    w.optional_text("microphone_device", audio.microphone_device);
    w.boolean("separate_tracks", audio.separate_tracks);
    w.number("bitrate_kbps", audio.bitrate_kbps);
    w.number("system_volume", audio.system_volume);
    w.number("microphone_volume", audio.microphone_volume);

    w.table("hotkeys");
    w.text("save_clip", hotkeys.save_clip);
    w.text("toggle_recording", hotkeys.toggle_recording);
    w.text("mark_moment", hotkeys.mark_moment);

    // A non-empty custom list leaves its place in [games] for array-of-tables entries after it.
    w.table("games");
    w.boolean("auto_buffer_on_game", games.auto_buffer_on_game);
    w.boolean("detect_fullscreen", games.detect_fullscreen);
    if (games.custom.empty()) {
        w.empty_list("custom");
    }
    w.text_list("disabled", games.disabled);
    w.number("stop_after_seconds", games.stop_after_seconds);
    for (const CustomGame& game : games.custom) {
        w.table_entry("games.custom");
        w.text("name", game.name);
        w.text("exe", game.exe);
    }

    w.table("storage");
    w.optional_text("clips_dir", storage.clips_dir);
    w.boolean("export_while_gaming", storage.export_while_gaming);
    w.table("storage.cleanup");
    w.enumeration("mode", storage.cleanup.mode);
    if (storage.cleanup.mode != CleanupMode::never) {
        w.number("value", storage.cleanup.value);
    }

    w.table("updates");
    w.boolean("auto", updates.automatic);

    w.table("discord");
    w.boolean("presence", discord.presence);

    w.table("ui");
    w.enumeration("theme", ui.theme);
    w.text("language", ui.language);
    w.boolean("reduce_effects", ui.reduce_effects);
    w.boolean("welcome_done", ui.welcome_done);

    w.table("overlay");
    w.boolean("enabled", overlay.enabled);
    w.boolean("sound", overlay.sound);
    w.enumeration("corner", overlay.corner);
    return {};
}

}  // namespace nurvo::config
