#pragma once
// The settings record: every section, key, type and default. `Config{}` is the default record.
// Readers take whatever each key's type allows (no clamping; that is the validator's work);
// writers emit every key, in the order declared here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"
#include "core/support/result.h"

namespace nurvo::json {
class Value;
class Writer;
enum class Form : std::uint8_t;
}  // namespace nurvo::json

namespace nurvo::config {

// The current revision of the record's layout.
inline constexpr std::uint32_t current_version = 3;

struct GeneralConfig {
    bool autostart = true;

    bool operator==(const GeneralConfig&) const = default;
};

struct BufferConfig {
    bool enabled = true;
    bool always = false;
    std::uint32_t seconds = 60;
    std::uint32_t keep_after_seconds = 0;
    BufferLocation location = BufferLocation::ram;
    std::uint32_t max_ram_mib = 512;

    bool operator==(const BufferConfig&) const = default;
};

struct VideoConfig {
    CaptureMode capture = CaptureMode::game_window;
    CaptureBackend capture_backend = CaptureBackend::automatic;
    std::optional<std::string> monitor;  // absent: chosen automatically
    VideoProfile profile = VideoProfile::balanced;
    Resolution resolution = Resolution::r1080p;
    std::uint32_t fps = 60;
    std::uint32_t bitrate_kbps = 20000;
    std::uint32_t max_bitrate_kbps = 30000;
    EncoderChoice encoder = EncoderChoice::automatic;
    std::uint32_t keyframe_interval_secs = 1;
    GpuPriority gpu_priority = GpuPriority::normal;
    CaptureRate capture_rate = CaptureRate::target;

    bool operator==(const VideoConfig&) const = default;
};

struct AudioConfig {
    bool system_audio = true;
    bool game_audio_only = false;
    bool microphone = true;
    std::optional<std::string> microphone_device;  // absent: the default device
    bool separate_tracks = false;
    std::uint32_t bitrate_kbps = 160;
    std::uint32_t system_volume = 100;      // percent
    std::uint32_t microphone_volume = 100;  // percent

    bool operator==(const AudioConfig&) const = default;
};

// Shortcut texts; the empty text means unbound.
struct HotkeyConfig {
    std::string save_clip = "Alt+F10";
    std::string toggle_recording = "Alt+F9";
    std::string mark_moment = "Alt+M";

    static HotkeyConfig defaults() { return HotkeyConfig{}; }
    bool operator==(const HotkeyConfig&) const = default;
};

struct CustomGame {
    std::string name;  // the name shown
    std::string exe;   // the executable's file name or path

    bool operator==(const CustomGame&) const = default;
};

struct GamesConfig {
    bool auto_buffer_on_game = true;
    bool detect_fullscreen = true;
    std::vector<CustomGame> custom;
    std::vector<std::string> disabled;  // executables that game detection ignores
    std::uint32_t stop_after_seconds = 10;

    bool operator==(const GamesConfig&) const = default;
};

// The clips folder's clean-up policy. `value` (days or gigabytes) means nothing in the never
// mode: it is neither written nor compared there.
struct Cleanup {
    CleanupMode mode = CleanupMode::above_gb;
    std::uint32_t value = 200;

    static Cleanup never() { return Cleanup{CleanupMode::never, 0}; }
    static Cleanup older_than_days(std::uint32_t days) {
        return Cleanup{CleanupMode::older_than_days, days};
    }
    static Cleanup above_gb(std::uint32_t gigabytes) {
        return Cleanup{CleanupMode::above_gb, gigabytes};
    }

    static Result<Cleanup> from_json(const json::Value& value, json::Form form);
    friend bool operator==(const Cleanup& a, const Cleanup& b) noexcept {
        return a.mode == b.mode && (a.mode == CleanupMode::never || a.value == b.value);
    }
};

struct StorageConfig {
    std::optional<std::string> clips_dir;  // UTF-8 folder path; absent: the service's default
    Cleanup cleanup;
    bool export_while_gaming = false;

    bool operator==(const StorageConfig&) const = default;
};

struct UpdateConfig {
    bool automatic = true;  // key "auto"

    bool operator==(const UpdateConfig&) const = default;
};

struct DiscordConfig {
    bool presence = true;

    bool operator==(const DiscordConfig&) const = default;
};

struct UiConfig {
    Theme theme = Theme::dark;
    std::string language = "en";
    bool reduce_effects = false;
    bool welcome_done = false;

    bool operator==(const UiConfig&) const = default;
};

struct OverlayConfig {
    bool enabled = true;
    bool sound = true;
    OverlayCorner corner = OverlayCorner::top_center;

    bool operator==(const OverlayConfig&) const = default;
};

struct Config {
    std::uint32_t version = current_version;
    GeneralConfig general;
    BufferConfig buffer;
    VideoConfig video;
    AudioConfig audio;
    HotkeyConfig hotkeys;
    GamesConfig games;
    StorageConfig storage;
    UpdateConfig updates;
    DiscordConfig discord;
    UiConfig ui;
    OverlayConfig overlay;

    static Config defaults() { return Config{}; }

    // JSON form. The writers append to `out`; they fail only when `storage.clips_dir` is not
    // valid UTF-8, and `out` is then not to be used. The reader takes a tree of either form
    // (pipe: members in text order, repeated keys kept and refused; pages: each key once) and
    // fails on the first bad member in the tree's order, leaving nothing behind. An absent
    // "version" reads as 1.
    Result<void> to_json(std::string& out) const;
    Result<void> to_json_pretty(std::string& out) const;
    // The same object as one value of a larger text (a member of a pipe message).
    Result<void> to_json(json::Writer& out) const;
    static Result<Config> from_json(const json::Value& value, json::Form form);

    // TOML form, the settings file. The writer appends the fixed layout to `out`; like the JSON
    // writers it fails only on a text that is not valid UTF-8. The reader takes any TOML shape
    // of the record and fails on the first bad key in the record's key order.
    Result<void> to_toml(std::string& out) const;
    static Result<Config> from_toml(std::string_view text);

    bool operator==(const Config&) const = default;
};

// The settings as one value of a larger JSON text (Config::to_json).
Result<void> write_json(json::Writer& out, const Config& config);

}  // namespace nurvo::config
