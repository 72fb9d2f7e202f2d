#pragma once
// The recorder's status snapshot and its JSON form. The pipe writes its 22 members inside the
// "status" response, after "kind"; the window's status answer is an object of just these members.
// Every member is always written, a member without a value as null. Readers skip unknown
// members, refuse repeated ones, take integers only without fraction or exponent, and name the
// first missing required member in the order below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/records/detected_game.h"

namespace nurvo::ipc {

using records::DetectedGame;
using records::DetectionReason;

// The outcome of registering one shortcut. Written as a three-element array:
// [action, shortcut, registered].
struct HotkeyResult {
    std::string action;    // the setting's key: "save_clip", "toggle_recording", "mark_moment"
    std::string shortcut;  // canonical text ("Alt+F10"), or the text as configured when invalid
    bool registered = false;

    bool operator==(const HotkeyResult&) const = default;
};

struct Status {
    std::string version;
    std::uint32_t protocol = 0;
    std::string platform;
    bool buffering = false;          // a capture pipeline runs
    double buffered_seconds = 0.0;   // held in the replay buffer
    std::uint64_t buffer_bytes = 0;  // encoded bytes held in the replay buffer
    std::uint32_t buffer_target_seconds = 0;
    std::optional<std::string> encoder;  // one-line summary of the encoder plan
    std::optional<std::string> video;    // "1920×1080" once the encoder reported its format
    std::string state;                   // "recording", "buffering", "paused" or "idle"
    std::optional<DetectedGame> detected;
    std::optional<double> recording_seconds;  // none without a session recording
    std::optional<std::string> capture;       // the video capture's status line
    std::uint32_t games_known = 0;
    std::uint32_t games_db_version = 0;
    std::uint32_t audio_tracks = 0;
    std::vector<std::string> audio;  // one status text per audio track, in track order
    std::string clips_dir;
    std::optional<std::string> game;        // the detected game's name
    std::optional<std::string> last_error;  // the last error the service recorded
    std::vector<HotkeyResult> hotkeys;
    std::optional<std::string> problem;  // "no_encoder" or none

    bool operator==(const Status&) const = default;
};

// The texts of the detection reasons, in the enumeration's order.
std::string_view to_text(DetectionReason reason) noexcept;

void write_json(json::Writer& out, const DetectedGame& game);
void write_json(json::Writer& out, const HotkeyResult& hotkey);
// The 22 members into an object the caller has opened.
void write_members(json::Writer& out, const Status& status);
// A complete object of the 22 members.
void write_json(json::Writer& out, const Status& status);

// Found by the record reader for these types, optionals and lists of them.
Result<void> read(const json::Value& value, json::Form form, DetectionReason& out);
Result<void> read(const json::Value& value, json::Form form, DetectedGame& out);
Result<void> read(const json::Value& value, json::Form form, HotkeyResult& out);
Result<void> read(const json::Value& value, json::Form form, Status& out);

// The members as the payload of a tagged message (see payload.h).
Result<void> read_payload(const json::Tagged& message, std::string_view expectation,
                          Status& status);

}  // namespace nurvo::ipc

namespace nurvo::records {
// The JSON record reader and writer find a record's reader, writer and texts by
// argument-dependent lookup, in the record's own namespace.
using ipc::read;
using ipc::to_text;
using ipc::write_json;
}  // namespace nurvo::records
