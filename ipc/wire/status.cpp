/*
 * Gives the status record and its parts their JSON form: the detected game, hotkey results as
 * three-element arrays, and the detection reason as a unit variant named by reason_texts. Each
 * record's member list drives both writing and reading. Status can also be written as members
 * inline, or read as a tagged payload, for the status response. The game's window handle may be
 * null and is read through an adapter that otherwise defers to read_hwnd.
 */
#include "ipc/wire/status.h"

#include <array>
#include <string_view>

#include "core/json/members.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/payload.h"

namespace nurvo::ipc {
namespace {

// Indexed by the DetectionReason value in both directions, so the enum's order must match these
// texts.
constexpr std::array<std::string_view, 3> reason_texts = {"known_foreground", "known_window",
                                                          "fullscreen"};
constexpr json::VariantNames reason_names{reason_texts, reason_texts, {}, 0};

// A window handle that may be absent: read as a signed 64-bit integer ("isize").
struct OptionalHwnd {
    static Result<void> read(const json::Value& value, json::Form form,
                             std::optional<std::int64_t>& out) {
        // Null clears the optional instead of reaching read_hwnd, where it would be a type error.
        if (value.is_null()) {
            out.reset();
            return {};
        }
        std::int64_t handle = 0;
        // On failure out is left untouched and read_hwnd's message is returned as it is.
        if (auto result = read_hwnd(value, form, handle); !result) {
            return result;
        }
        out = handle;
        return {};
    }
};

}  // namespace
}  // namespace nurvo::ipc

// In the record's own namespace, where the walkers look for it.
namespace nurvo::records {

void visit(auto& v, json::Of<DetectedGame> auto& game) {
    v.name("struct DetectedGame");
    v("name", game.name, json::required);
    v("exe", game.exe, json::required);
    // Read through OptionalHwnd, so a null handle is accepted for this optional member.
    v("hwnd", game.hwnd, json::keep, ipc::OptionalHwnd{});
    v("monitor", game.monitor);
    v("fullscreen", game.fullscreen, json::required);
    v("exclusive", game.exclusive, json::required);
    v("reason", game.reason, json::required);
}

}  // namespace nurvo::records

namespace nurvo::ipc {

// Written as [action, shortcut, registered].
void visit(auto& v, json::Of<HotkeyResult> auto& hotkey) {
    // Makes the walker use the array form for this record, with elements in the order of the calls
    // below.
    v.tuple();
    v("action", hotkey.action);
    v("shortcut", hotkey.shortcut);
    v("registered", hotkey.registered);
}

// Every member is always written. Members with a default or without a value may be absent.
void visit(auto& v, json::Of<Status> auto& status) {
    v.name("struct Status");
    // Only members marked required must be present when read; the rest may be absent.
    v("version", status.version, json::required);
    v("protocol", status.protocol, json::required);
    v("platform", status.platform, json::required);
    v("buffering", status.buffering, json::required);
    v("buffered_seconds", status.buffered_seconds, json::required);
    v("buffer_bytes", status.buffer_bytes, json::required);
    v("buffer_target_seconds", status.buffer_target_seconds, json::required);
    v("encoder", status.encoder);
    v("video", status.video);
    v("state", status.state);
    v("detected", status.detected);
    v("recording_seconds", status.recording_seconds);  // null also when not finite
    v("capture", status.capture);
    v("games_known", status.games_known);
    v("games_db_version", status.games_db_version);
    v("audio_tracks", status.audio_tracks, json::required);
    v("audio", status.audio);
    v("clips_dir", status.clips_dir, json::required);
    v("game", status.game);
    v("last_error", status.last_error);
    v("hotkeys", status.hotkeys, json::required);
    v("problem", status.problem);
}

std::string_view to_text(DetectionReason reason) noexcept {
    // The enum value is the index: the value 1 gives "known_window".
    return reason_texts[static_cast<std::size_t>(reason)];
}

void write_json(json::Writer& out, const DetectedGame& game) {
    json::write_object(out, game);
}

void write_json(json::Writer& out, const HotkeyResult& hotkey) {
    json::write_object(out, hotkey);
}

void write_members(json::Writer& out, const Status& status) {
    // Writes the members without braces, for the status response, which puts them inline after
    // "kind".
    json::write_members(out, status);
}

void write_json(json::Writer& out, const Status& status) {
    json::write_object(out, status);
}

Result<void> read(const json::Value& value, json::Form form, DetectionReason& out) {
    // Looks the name up in reason_names and yields its index, so "fullscreen" gives 2, stored as
    // the enum value 2.
    auto index = json::read_unit_variant(value, form, reason_names);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<DetectionReason>(*index);
    return {};
}

Result<void> read(const json::Value& value, json::Form form, DetectedGame& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, HotkeyResult& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, Status& out) {
    // Reads the full object form, as used for a Status inside another record.
    return json::read_object(value, form, out);
}

Result<void> read_payload(const json::Tagged& message, std::string_view expectation,
                          Status& status) {
    // The response reader passes the variant name here, so length errors name Response::Status.
    return read_visited_payload(message, status, expectation);
}

}  // namespace nurvo::ipc
