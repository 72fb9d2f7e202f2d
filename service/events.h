#pragma once
// Service events: what happened, told to every subscriber (the shell's core-events thread).
// Emitting never blocks and never fails; a subscriber whose receiver is gone is dropped on the
// next event.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel/channel.h"
#include "ipc/wire/clip_entry.h"
#include "service/guarded.h"

namespace nurvo::service {

enum class WarningKind : std::uint8_t {
    no_encoder,    // no hardware H.264 encoder: capture cannot start
    buffer_reset,  // the video format changed; the replay buffer started over
};

namespace event {
struct ClipSaved {
    ipc::ClipEntry clip;
};
struct RecordingStarted {};
struct RecordingStopped {
    std::optional<ipc::ClipEntry> clip;  // the saved session file
};
struct MomentMarked {};
struct SettingsChanged {};
struct Warning {
    WarningKind kind = WarningKind::no_encoder;
};
}  // namespace event

// The variants in their fixed order.
using Event = std::variant<event::ClipSaved, event::RecordingStarted, event::RecordingStopped,
                           event::MomentMarked, event::SettingsChanged, event::Warning>;

using Subscribers = Guarded<std::vector<channel::Sender<Event>>>;

namespace events {

inline constexpr std::string_view log_target = "davive::events";

// The structural debug text: RecordingStarted, Warning(NoEncoder), RecordingStopped(None),
// ClipSaved(ClipEntry { path: "C:\\a.mp4", file_name: "a.mp4", bytes: 1, ... }).
std::string debug_text(const Event& event);

// Pieces of the debug form, shared with other debug texts: a text in double quotes with
// escapes, and a clip entry as `ClipEntry { path: "…", …, height: 1 }`.
void append_quoted(std::string& out, std::string_view text);
void append_clip(std::string& out, const ipc::ClipEntry& clip);

// Logs "event: {}" at DEBUG (the text is built only when DEBUG is on), then sends a copy to every
// subscriber in order, removing those whose receiver is gone. `describe` builds the text.
void emit(Subscribers& subscribers, Event event,
          std::string (*describe)(const Event&) = debug_text);

}  // namespace events

}  // namespace nurvo::service
