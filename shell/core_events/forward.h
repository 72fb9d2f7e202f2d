#pragma once
// The service's events, turned into window events for the pages and tray notices, on the
// thread "nurvo-core-events" that set-up starts once the service runs.

#include <functional>
#include <string>
#include <string_view>

#include "core/channel/channel.h"
#include "core/support/result.h"
#include "ipc/wire/clip_entry.h"
#include "service/events.h"
#include "service/threads.h"

namespace nurvo::core_events {

inline constexpr std::string_view log_target = "Nurvo::core_events";
inline constexpr std::string_view thread_name = "nurvo-core-events";
inline constexpr std::string_view clip_saved_event = "nurvo://clip-saved";
inline constexpr std::string_view warning_event = "nurvo://warning";

// Where forwarded events go. Both may be called from any thread.
struct Outlets {
    // A window event with its JSON payload to every page; no window open is success.
    std::function<Result<void>(std::string_view event, std::string payload_json)> emit;
    // The tray's tooltip, which puts the product name in front of `text`.
    std::function<void(std::string_view text)> set_tooltip;
};

// A warning's code for the pages ("no_encoder", "buffer_reset") and its text for the tray.
std::string_view page_code(service::WarningKind kind) noexcept;
std::string_view tray_text(service::WarningKind kind) noexcept;

// "nurvo://clip-saved" with the entry as its payload.
Result<void> emit_clip_saved(const Outlets& outlets, const ipc::ClipEntry& clip);
// "nurvo://warning" with `code` as a JSON string.
Result<void> emit_warning(const Outlets& outlets, std::string_view code);

// One event: saved clips and finished sessions with a file go to the pages; a warning sets the
// tray's tooltip first and then goes to the pages; the rest reach nobody. A failed emission is
// dropped without a word.
void forward(const service::Event& event, const Outlets& outlets);

// Forwards every event in arrival order; returns once the service has dropped its senders.
void forward_loop(channel::Receiver<service::Event> events, const Outlets& outlets);

// Starts the forwarding thread over `subscription`, a receiver of the service's events
// (Daemon::subscribe). When the thread cannot be started the warning "core events are not
// forwarded to the window: {}" is logged and the receiver goes with the failed start, so the
// service drops the sender on its next event and no channel fills up unread.
void start(channel::Receiver<service::Event> subscription, Outlets outlets,
           const service::ThreadStarter& start_thread);

}  // namespace nurvo::core_events
