/*
 * Repairs a settings record section by section: each helper edits its own section in place and
 * appends warning texts to one shared list, which validate_settings returns in the order the
 * checks ran. Numeric fields go through repair, which warns only when the repaired value differs
 * from the old one. A blank or "default" microphone, a blank or "auto" monitor and a blank
 * language are reset without a warning. Hot keys are first normalized one by one, then compared in
 * pairs, and only after every pair is found is the later field of each equal pair unbound.
 */
#include "core/config/validate.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/config/shortcut.h"
#include "core/games/exe_name.h"
#include "core/support/white_space.h"

namespace nurvo::config {
namespace {

// "{key} {old} → {new}", the arrow being U+2192.
void changed(std::vector<std::string>& warnings, std::string_view key, std::uint32_t old_value,
             std::uint32_t new_value) {
    warnings.push_back(fmt::format("{} {} \u2192 {}", key, old_value, new_value));
}

// Sets `value` to `new_value`, warning when that changes it.
void repair(std::vector<std::string>& warnings, std::string_view key, std::uint32_t& value,
            std::uint32_t new_value) {
    // Equal values add no warning, so a second run over settings that are already valid adds
    // nothing.
    if (value != new_value) {
        changed(warnings, key, value, new_value);
        value = new_value;
    }
}

void validate_buffer(BufferConfig& buffer, std::vector<std::string>& warnings) {
    // Clamp first, so the rounding cannot overflow.
    const std::uint32_t clamped = std::clamp<std::uint32_t>(buffer.seconds, 15, 120);
    // The rounding goes to the nearest multiple of 5: 37 gives (37+2)/5 = 7, so 35; 38 gives 8, so
    // 40. A stored 0 is clamped to 15 and warns "buffer.seconds 0 → 15".
    repair(warnings, "buffer.seconds", buffer.seconds, 5 * ((clamped + 2) / 5));
    const std::uint32_t keep = buffer.keep_after_seconds;
    // Any value other than 0, 5 or 10 becomes 0; for example, 7 turns into 0.
    repair(warnings, "buffer.keep_after_seconds", buffer.keep_after_seconds,
           (keep == 0 || keep == 5 || keep == 10) ? keep : 0);
    // Values below 64 are raised to 64, and there is no upper bound.
    repair(warnings, "buffer.max_ram_mib", buffer.max_ram_mib,
           std::max<std::uint32_t>(buffer.max_ram_mib, 64));
}

std::uint32_t snapped_fps(std::uint32_t fps) {
    if (fps == 30 || fps == 60 || fps == 120) {
        return fps;
    }
    // Snaps to the nearest of the three rates, with ties going up: 44 gives 30, 45 gives 60, 89
    // gives 60, 90 gives 120, and 0 gives 30.
    return fps < 45 ? 30 : fps < 90 ? 60 : 120;
}

// The values a named profile stands for; in addition, the encoder must be automatic for the
// profile to hold.
struct Preset {
    VideoProfile profile;
    Resolution resolution;
    std::uint32_t fps;
    std::uint32_t bitrate_kbps;
};

constexpr std::array<Preset, 3> presets = {{
    {VideoProfile::performance, Resolution::r720p, 30, 8000},
    {VideoProfile::balanced, Resolution::r1080p, 60, 20000},
    {VideoProfile::maximum, Resolution::r1440p, 60, 50000},
}};

// A preset profile whose four values no longer hold becomes custom, silently.
void check_preset(VideoConfig& video) {
    // Each profile appears in the table at most once, and custom is not in it, so at most one
    // entry is compared and a custom profile is never changed here.
    for (const Preset& preset : presets) {
        if (video.profile != preset.profile) {
            continue;
        }
        const bool holds = video.resolution == preset.resolution && video.fps == preset.fps &&
                           video.bitrate_kbps == preset.bitrate_kbps &&
                           video.encoder == EncoderChoice::automatic;
        if (!holds) {
            video.profile = VideoProfile::custom;
        }
    }
}

void validate_video(VideoConfig& video, std::vector<std::string>& warnings) {
    repair(warnings, "video.fps", video.fps, snapped_fps(video.fps));
    repair(warnings, "video.bitrate_kbps", video.bitrate_kbps,
           std::clamp<std::uint32_t>(video.bitrate_kbps, 2000, 150000));
    // A maximum at or above the bitrate is left alone. A lower one becomes 1.5 times the bitrate:
    // 20000 gives 30000. Even at the 150000 cap the result, 225000, fits in 32 bits.
    if (video.max_bitrate_kbps < video.bitrate_kbps) {
        repair(warnings, "video.max_bitrate_kbps", video.max_bitrate_kbps,
               video.bitrate_kbps * 3 / 2);
    }
    // Runs after fps and bitrate are repaired, so a balanced profile stored with 59 fps (snapped
    // to 60) still holds. The keyframe interval is not part of any preset.
    check_preset(video);
    repair(warnings, "video.keyframe_interval_secs", video.keyframe_interval_secs,
           std::clamp<std::uint32_t>(video.keyframe_interval_secs, 1, 4));
}

void validate_audio(AudioConfig& audio, std::vector<std::string>& warnings) {
    repair(warnings, "audio.bitrate_kbps", audio.bitrate_kbps,
           std::clamp<std::uint32_t>(audio.bitrate_kbps, 64, 320));
    // Volumes are only capped from above, because an unsigned value has no lower bound to repair.
    repair(warnings, "audio.system_volume", audio.system_volume,
           std::min<std::uint32_t>(audio.system_volume, 200));
    repair(warnings, "audio.microphone_volume", audio.microphone_volume,
           std::min<std::uint32_t>(audio.microphone_volume, 400));
    // An unset optional stands for the default device, so "default" and blank names are cleared
    // without a warning.
    if (audio.microphone_device &&
        (unicode::is_blank(*audio.microphone_device) || *audio.microphone_device == "default")) {
        audio.microphone_device.reset();
    }
}

void validate_hotkeys(HotkeyConfig& hotkeys, std::vector<std::string>& warnings) {
    const HotkeyConfig defaults = HotkeyConfig::defaults();
    // The fields hold references into `hotkeys` and the local `defaults`, both of which outlive
    // `fields`.
    struct Field {
        std::string_view name;
        std::string& text;
        const std::string& default_text;
    };
    std::array<Field, 3> fields = {{
        {"save_clip", hotkeys.save_clip, defaults.save_clip},
        {"toggle_recording", hotkeys.toggle_recording, defaults.toggle_recording},
        {"mark_moment", hotkeys.mark_moment, defaults.mark_moment},
    }};
    // Normalizing first means a text that is not allowed becomes its default before the
    // comparison, so the default itself can take part in a conflict.
    for (Field& field : fields) {
        normalize_hotkey(warnings, field.name, field.text, field.default_text);
    }

    // Every conflicting pair is found before any field is unbound.
    std::array<std::optional<Shortcut>, 3> parsed;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Empty or unparsable texts leave their slot unset, and an unset slot takes part in no
        // conflict.
        if (auto shortcut = parse_shortcut(fields[i].text)) {
            parsed[i] = *shortcut;
        }
    }
    std::vector<std::size_t> later_of_pair;
    for (std::size_t first = 0; first < fields.size(); ++first) {
        for (std::size_t second = first + 1; second < fields.size(); ++second) {
            // The first field of a pair keeps its binding: if save_clip equals mark_moment, index
            // 2 is queued and mark_moment is unbound.
            if (parsed[first] && parsed[second] && *parsed[first] == *parsed[second]) {
                later_of_pair.push_back(second);
            }
        }
    }
    for (std::size_t later : later_of_pair) {
        warnings.push_back(fmt::format("hotkeys.{} conflicts with another action \u2192 unbound",
                                       fields[later].name));
        fields[later].text.clear();
    }
}

void validate_games(GamesConfig& games, std::vector<std::string>& warnings) {
    repair(warnings, "games.stop_after_seconds", games.stop_after_seconds,
           std::min<std::uint32_t>(games.stop_after_seconds, 300));

    // Entries with a blank executable are dropped before any name is derived from the executable.
    std::erase_if(games.custom, [](const CustomGame& game) { return unicode::is_blank(game.exe); });
    for (CustomGame& game : games.custom) {
        if (unicode::is_blank(game.name)) {
            // The name is taken from the executable text as written, before the next line replaces
            // it with its key.
            game.name = games::exe_stem(game.exe);
        }
        game.exe = games::exe_key(game.exe);
    }

    // The disabled list is rebuilt from keys, and entries whose key comes out empty are dropped.
    std::vector<std::string> keys;
    keys.reserve(games.disabled.size());
    for (const std::string& entry : games.disabled) {
        std::string key = games::exe_key(entry);
        if (!key.empty()) {
            keys.push_back(std::move(key));
        }
    }
    games.disabled = std::move(keys);
}

}  // namespace

void normalize_hotkey(std::vector<std::string>& warnings, std::string_view name, std::string& field,
                      std::string_view default_text) {
    // A blank text means unbound; it is cleared without a warning.
    if (unicode::is_blank(field)) {
        field.clear();
        return;
    }
    auto shortcut = parse_shortcut(field);
    // A parse error and a disallowed shortcut both end up as an error value, so a single branch
    // below reports either one.
    auto allowed = shortcut ? shortcut->check_allowed()
                            : tl::expected<void, ShortcutError>(tl::unexpect, shortcut.error());
    if (allowed) {
        // Rewriting the text to its display form gives different spellings of one shortcut the
        // same stored text.
        field = shortcut->display();
        return;
    }
    warnings.push_back(fmt::format("hotkeys.{} '{}' ({}) \u2192 {}", name, field,
                                   allowed.error().display(), default_text));
    field = std::string(default_text);
}

std::vector<std::string> validate_settings(Config& config) {
    std::vector<std::string> warnings;
    validate_buffer(config.buffer, warnings);
    validate_video(config.video, warnings);
    validate_audio(config.audio, warnings);
    validate_hotkeys(config.hotkeys, warnings);
    validate_games(config.games, warnings);
    // An unset monitor stands for automatic choice, so blank and "auto" are cleared without a
    // warning.
    if (config.video.monitor &&
        (unicode::is_blank(*config.video.monitor) || *config.video.monitor == "auto")) {
        config.video.monitor.reset();
    }
    if (unicode::is_blank(config.ui.language)) {
        config.ui.language = "en";
    }
    // The version is stamped after every repair, whatever it was before.
    config.version = current_version;
    return warnings;
}

}  // namespace nurvo::config
