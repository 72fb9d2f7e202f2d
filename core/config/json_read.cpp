// Reading the settings record from a JSON value tree of either form.

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/json/record.h"

namespace nurvo::config {

// Found by the record reader next to the enumerations: a string holding the text, or a
// one-key object naming it with empty content.
template <SettingsEnum E>
Result<void> read(const json::Value& value, json::Form form, E& out) {
    auto index = json::read_unit_variant(value, form, enum_texts<E>);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<E>(*index);
    return {};
}

namespace {

Result<void> read_path(const json::Value& value, json::Form, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    if (!value.is_string()) {
        return fail(json::invalid_type(value, "a path string"));
    }
    out = value.as_string();
    return {};
}

template <class Record>
Result<Record> read_as(Record& record, const json::Value& value, json::Form form,
                       std::string_view expectation, std::span<const json::Field> fields) {
    if (auto result = json::read_record(value, form, expectation, fields); !result) {
        return fail(std::move(result.error()));
    }
    return std::move(record);
}

// The number of a cleanup mode that has one; `never` takes only empty content (null).
Result<void> read_cleanup_value(const json::Value& value, json::Form form, Cleanup& out) {
    if (out.mode == CleanupMode::never) {
        if (!value.is_null()) {
            return fail(json::invalid_type(value, "unit variant Cleanup::Never"));
        }
        out.value = 0;
        return {};
    }
    return json::read(value, form, out.value);
}

// The first element of the array form: the mode's text; on the pipe also its index.
Result<CleanupMode> read_cleanup_mode_element(const json::Value& value, json::Form form) {
    if (value.is_string()) {
        if (auto mode = from_text<CleanupMode>(value.as_string())) {
            return *mode;
        }
        return fail(json::unknown_variant(value.as_string(), enum_texts<CleanupMode>.expected,
                                          value.end()));
    }
    if (form == json::Form::pipe && value.kind() == json::Kind::unsigned_integer) {
        if (value.as_unsigned() >= enum_texts<CleanupMode>.texts.size()) {
            return fail(json::invalid_value(value, "variant index 0 <= i < 3"));
        }
        return static_cast<CleanupMode>(value.as_unsigned());
    }
    return fail(json::invalid_type(value, "variant identifier"));
}

constexpr std::string_view cleanup_expectation = "adjacently tagged enum Cleanup";

Result<Cleanup> read_cleanup_array(const json::Value& array, json::Form form) {
    const auto items = array.items();
    if (items.empty()) {
        return fail(json::invalid_length(0, cleanup_expectation, array.end()));
    }
    auto mode = read_cleanup_mode_element(items[0], form);
    if (!mode) {
        return fail(std::move(mode.error()));
    }
    if (items.size() < 2) {
        return fail(json::invalid_length(1, cleanup_expectation, array.end()));
    }
    Cleanup cleanup{*mode, 0};
    if (auto result = read_cleanup_value(items[1], form, cleanup); !result) {
        return fail(std::move(result.error()));
    }
    if (items.size() > 2) {
        return fail(
            form == json::Form::pipe
                ? json::invalid_length(items.size(), "2 elements in sequence", array.end())
                : json::invalid_length(items.size(), "fewer elements in array", array.end()));
    }
    return cleanup;
}

// "mode" and "value" in any order; a "value" before "mode" is held until the mode is known.
Result<Cleanup> read_cleanup_object(const json::Value& object, json::Form form) {
    Cleanup cleanup{CleanupMode::never, 0};
    bool have_mode = false;
    const json::Value* held_value = nullptr;
    bool value_read = false;
    for (const json::Member& member : object.members()) {
        if (member.key == "mode") {
            if (have_mode) {
                return fail(json::duplicate_field("mode", member.key_end));
            }
            auto mode = json::read_unit_variant(member.value, form, enum_texts<CleanupMode>);
            if (!mode) {
                return fail(std::move(mode.error()));
            }
            cleanup.mode = static_cast<CleanupMode>(*mode);
            have_mode = true;
        } else if (member.key == "value") {
            if (held_value != nullptr) {
                return fail(json::duplicate_field("value", member.key_end));
            }
            held_value = &member.value;
        } else {
            continue;
        }
        if (have_mode && held_value != nullptr && !value_read) {
            if (auto result = read_cleanup_value(*held_value, form, cleanup); !result) {
                return fail(std::move(result.error()));
            }
            value_read = true;
        }
    }
    if (!have_mode) {
        return fail(json::missing_field("mode", object.end()));
    }
    if (held_value == nullptr && cleanup.mode != CleanupMode::never) {
        return fail(json::missing_field("value", object.end()));
    }
    return cleanup;
}

}  // namespace

Result<Cleanup> Cleanup::from_json(const json::Value& value, json::Form form) {
    if (value.is_object()) {
        return read_cleanup_object(value, form);
    }
    if (value.is_array()) {
        return read_cleanup_array(value, form);
    }
    return fail(json::invalid_type(value, cleanup_expectation));
}

Result<GeneralConfig> GeneralConfig::from_json(const json::Value& value, json::Form form) {
    GeneralConfig out;
    const json::Field fields[] = {{"autostart", out.autostart}};
    return read_as(out, value, form, "struct GeneralConfig", fields);
}

Result<BufferConfig> BufferConfig::from_json(const json::Value& value, json::Form form) {
    BufferConfig out;
    const json::Field fields[] = {
        {"enabled", out.enabled},   {"always", out.always},
        {"seconds", out.seconds},   {"keep_after_seconds", out.keep_after_seconds},
        {"location", out.location}, {"max_ram_mib", out.max_ram_mib},
    };
    return read_as(out, value, form, "struct BufferConfig", fields);
}

Result<VideoConfig> VideoConfig::from_json(const json::Value& value, json::Form form) {
    VideoConfig out;
    const json::Field fields[] = {
        {"capture", out.capture},           {"capture_backend", out.capture_backend},
        {"monitor", out.monitor},           {"profile", out.profile},
        {"resolution", out.resolution},     {"fps", out.fps},
        {"bitrate_kbps", out.bitrate_kbps}, {"max_bitrate_kbps", out.max_bitrate_kbps},
        {"encoder", out.encoder},           {"keyframe_interval_secs", out.keyframe_interval_secs},
        {"gpu_priority", out.gpu_priority}, {"capture_rate", out.capture_rate},
    };
    return read_as(out, value, form, "struct VideoConfig", fields);
}

Result<AudioConfig> AudioConfig::from_json(const json::Value& value, json::Form form) {
    AudioConfig out;
    const json::Field fields[] = {
        {"system_audio", out.system_audio},       {"game_audio_only", out.game_audio_only},
        {"microphone", out.microphone},           {"microphone_device", out.microphone_device},
        {"separate_tracks", out.separate_tracks}, {"bitrate_kbps", out.bitrate_kbps},
        {"system_volume", out.system_volume},     {"microphone_volume", out.microphone_volume},
    };
    return read_as(out, value, form, "struct AudioConfig", fields);
}

Result<HotkeyConfig> HotkeyConfig::from_json(const json::Value& value, json::Form form) {
    HotkeyConfig out;
    const json::Field fields[] = {
        {"save_clip", out.save_clip},
        {"toggle_recording", out.toggle_recording},
        {"mark_moment", out.mark_moment},
    };
    return read_as(out, value, form, "struct HotkeyConfig", fields);
}

Result<CustomGame> CustomGame::from_json(const json::Value& value, json::Form form) {
    CustomGame out;
    const json::Field fields[] = {
        {"name", out.name, json::Absence::required},
        {"exe", out.exe, json::Absence::required},
    };
    return read_as(out, value, form, "struct CustomGame", fields);
}

Result<GamesConfig> GamesConfig::from_json(const json::Value& value, json::Form form) {
    GamesConfig out;
    const json::Field fields[] = {
        {"auto_buffer_on_game", out.auto_buffer_on_game},
        {"detect_fullscreen", out.detect_fullscreen},
        {"custom", out.custom},
        {"disabled", out.disabled},
        {"stop_after_seconds", out.stop_after_seconds},
    };
    return read_as(out, value, form, "struct GamesConfig", fields);
}

Result<StorageConfig> StorageConfig::from_json(const json::Value& value, json::Form form) {
    StorageConfig out;
    const json::Field fields[] = {
        {"clips_dir", out.clips_dir, read_path},
        {"cleanup", out.cleanup},
        {"export_while_gaming", out.export_while_gaming},
    };
    return read_as(out, value, form, "struct StorageConfig", fields);
}

Result<UpdateConfig> UpdateConfig::from_json(const json::Value& value, json::Form form) {
    UpdateConfig out;
    const json::Field fields[] = {{"auto", out.automatic}};
    return read_as(out, value, form, "struct UpdateConfig", fields);
}

Result<DiscordConfig> DiscordConfig::from_json(const json::Value& value, json::Form form) {
    DiscordConfig out;
    const json::Field fields[] = {{"presence", out.presence}};
    return read_as(out, value, form, "struct DiscordConfig", fields);
}

Result<UiConfig> UiConfig::from_json(const json::Value& value, json::Form form) {
    UiConfig out;
    const json::Field fields[] = {
        {"theme", out.theme},
        {"language", out.language},
        {"reduce_effects", out.reduce_effects},
        {"welcome_done", out.welcome_done},
    };
    return read_as(out, value, form, "struct UiConfig", fields);
}

Result<OverlayConfig> OverlayConfig::from_json(const json::Value& value, json::Form form) {
    OverlayConfig out;
    const json::Field fields[] = {
        {"enabled", out.enabled},
        {"sound", out.sound},
        {"corner", out.corner},
    };
    return read_as(out, value, form, "struct OverlayConfig", fields);
}

Result<Config> Config::from_json(const json::Value& value, json::Form form) {
    Config out;
    out.version = 1;  // a text from before the field existed
    const json::Field fields[] = {
        {"version", out.version}, {"general", out.general}, {"buffer", out.buffer},
        {"video", out.video},     {"audio", out.audio},     {"hotkeys", out.hotkeys},
        {"games", out.games},     {"storage", out.storage}, {"updates", out.updates},
        {"discord", out.discord}, {"ui", out.ui},           {"overlay", out.overlay},
    };
    return read_as(out, value, form, "struct Config", fields);
}

}  // namespace nurvo::config
