#include "ipc/wire/status.h"

#include <array>
#include <string_view>

#include "ipc/wire/device_records.h"

namespace nurvo::ipc {
namespace {

constexpr std::array<std::string_view, 3> reason_texts = {"known_foreground", "known_window",
                                                          "fullscreen"};
constexpr json::VariantNames reason_names{reason_texts, reason_texts, {}, 0};

constexpr auto required = json::Absence::required;

void write_optional(json::Writer& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

Result<void> read_optional_hwnd(const json::Value& value, json::Form form,
                                std::optional<std::int64_t>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    std::int64_t handle = 0;
    if (auto result = read_hwnd(value, form, handle); !result) {
        return result;
    }
    out = handle;
    return {};
}

}  // namespace

std::string_view to_text(DetectionReason reason) noexcept {
    return reason_texts[static_cast<std::size_t>(reason)];
}

void write_json(json::Writer& out, const DetectedGame& game) {
    out.begin_object();
    out.key("name");
    out.string(game.name);
    out.key("exe");
    out.string(game.exe);
    out.key("hwnd");
    if (game.hwnd) {
        out.integer(*game.hwnd);
    } else {
        out.null();
    }
    out.key("monitor");
    write_optional(out, game.monitor);
    out.key("fullscreen");
    out.boolean(game.fullscreen);
    out.key("exclusive");
    out.boolean(game.exclusive);
    out.key("reason");
    out.string(to_text(game.reason));
    out.end_object();
}

void write_json(json::Writer& out, const HotkeyResult& hotkey) {
    out.begin_array();
    out.string(hotkey.action);
    out.string(hotkey.shortcut);
    out.boolean(hotkey.registered);
    out.end_array();
}

void write_members(json::Writer& out, const Status& status) {
    out.key("version");
    out.string(status.version);
    out.key("protocol");
    out.unsigned_integer(status.protocol);
    out.key("platform");
    out.string(status.platform);
    out.key("buffering");
    out.boolean(status.buffering);
    out.key("buffered_seconds");
    out.floating(status.buffered_seconds);
    out.key("buffer_bytes");
    out.unsigned_integer(status.buffer_bytes);
    out.key("buffer_target_seconds");
    out.unsigned_integer(status.buffer_target_seconds);
    out.key("encoder");
    write_optional(out, status.encoder);
    out.key("video");
    write_optional(out, status.video);
    out.key("state");
    out.string(status.state);
    out.key("detected");
    if (status.detected) {
        write_json(out, *status.detected);
    } else {
        out.null();
    }
    out.key("recording_seconds");
    if (status.recording_seconds) {
        out.floating(*status.recording_seconds);  // null when not finite
    } else {
        out.null();
    }
    out.key("capture");
    write_optional(out, status.capture);
    out.key("games_known");
    out.unsigned_integer(status.games_known);
    out.key("games_db_version");
    out.unsigned_integer(status.games_db_version);
    out.key("audio_tracks");
    out.unsigned_integer(status.audio_tracks);
    out.key("audio");
    out.begin_array();
    for (const std::string& text : status.audio) {
        out.string(text);
    }
    out.end_array();
    out.key("clips_dir");
    out.string(status.clips_dir);
    out.key("game");
    write_optional(out, status.game);
    out.key("last_error");
    write_optional(out, status.last_error);
    out.key("hotkeys");
    out.begin_array();
    for (const HotkeyResult& hotkey : status.hotkeys) {
        write_json(out, hotkey);
    }
    out.end_array();
    out.key("problem");
    write_optional(out, status.problem);
}

void write_json(json::Writer& out, const Status& status) {
    out.begin_object();
    write_members(out, status);
    out.end_object();
}

Result<void> read(const json::Value& value, json::Form form, DetectionReason& out) {
    auto index = json::read_unit_variant(value, form, reason_names);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<DetectionReason>(*index);
    return {};
}

Result<void> read(const json::Value& value, json::Form form, DetectedGame& out) {
    DetectedGame game;
    const json::Field fields[] = {
        {"name", game.name, required},
        {"exe", game.exe, required},
        {"hwnd", game.hwnd, &read_optional_hwnd},
        {"monitor", game.monitor},
        {"fullscreen", game.fullscreen, required},
        {"exclusive", game.exclusive, required},
        {"reason", game.reason, required},
    };
    if (auto result = json::read_record(value, form, "struct DetectedGame", fields); !result) {
        return result;
    }
    out = std::move(game);
    return {};
}

Result<void> read(const json::Value& value, json::Form form, HotkeyResult& out) {
    constexpr std::string_view expectation = "a tuple of size 3";
    if (!value.is_array()) {
        return fail(json::invalid_type(value, expectation));
    }
    const auto items = value.items();
    HotkeyResult hotkey;
    const json::Field fields[] = {
        {"action", hotkey.action, required},
        {"shortcut", hotkey.shortcut, required},
        {"registered", hotkey.registered, required},
    };
    // Elements are read in order; the first that is missing or wrong ends the reading.
    for (std::size_t index = 0; index < std::size(fields); ++index) {
        if (index == items.size()) {
            return fail(json::invalid_length(items.size(), expectation, value.end()));
        }
        if (auto result = fields[index].read_from(items[index], form); !result) {
            return result;
        }
    }
    if (items.size() > std::size(fields)) {
        return fail(json::invalid_length(items.size(), "fewer elements in array", value.end()));
    }
    out = std::move(hotkey);
    return {};
}

std::vector<json::Field> status_fields(Status& status, Completeness completeness) {
    // Members with a default or without a value when absent; all required when the array must
    // hold every member.
    const auto optional =
        completeness == Completeness::all_required ? required : json::Absence::keep;
    return {
        {"version", status.version, required},
        {"protocol", status.protocol, required},
        {"platform", status.platform, required},
        {"buffering", status.buffering, required},
        {"buffered_seconds", status.buffered_seconds, required},
        {"buffer_bytes", status.buffer_bytes, required},
        {"buffer_target_seconds", status.buffer_target_seconds, required},
        {"encoder", status.encoder, optional},
        {"video", status.video, optional},
        {"state", status.state, optional},
        {"detected", status.detected, optional},
        {"recording_seconds", status.recording_seconds, optional},
        {"capture", status.capture, optional},
        {"games_known", status.games_known, optional},
        {"games_db_version", status.games_db_version, optional},
        {"audio_tracks", status.audio_tracks, required},
        {"audio", status.audio, optional},
        {"clips_dir", status.clips_dir, required},
        {"game", status.game, optional},
        {"last_error", status.last_error, optional},
        {"hotkeys", status.hotkeys, required},
        {"problem", status.problem, optional},
    };
}

Result<void> read(const json::Value& value, json::Form form, Status& out) {
    Status status;
    const auto fields = status_fields(status, Completeness::by_member);
    if (auto result = json::read_record(value, form, "struct Status", fields); !result) {
        return result;
    }
    out = std::move(status);
    return {};
}

}  // namespace nurvo::ipc
