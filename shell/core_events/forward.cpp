/*
 * Turns service events into JSON window events for the pages and text for the tray tooltip,
 * through the optional callbacks in Outlets. forward picks a handler with std::visit over the
 * event variant. forward_loop drains a channel until every sender is gone, and start runs that
 * loop on a detached named thread that alone owns the receiver. Emission results are ignored, and
 * an unset emit callback counts as success.
 */
#include "shell/core_events/forward.h"

#include <memory>
#include <utility>
#include <variant>

#include "core/json/writer.h"
#include "core/log/log.h"

namespace nurvo::core_events {

namespace {

// One overload per event kind. Only saved clips, stopped sessions with a file and warnings produce
// output.
struct Forward {
    const Outlets& outlets;

    void operator()(const service::event::ClipSaved& saved) const {
        std::ignore = emit_clip_saved(outlets, saved.clip);  // no page to tell is fine
    }
    void operator()(const service::event::RecordingStopped& stopped) const {
        if (stopped.clip) {
            std::ignore = emit_clip_saved(outlets, *stopped.clip);
        }
    }
    void operator()(const service::event::Warning& warning) const {
        // The tooltip changes even when no window is open to hear the event.
        if (outlets.set_tooltip) {
            outlets.set_tooltip(tray_text(warning.kind));
        }
        // The pages get the short code; the tray has already been given the sentence.
        std::ignore = emit_warning(outlets, page_code(warning.kind));
    }
    void operator()(const service::event::RecordingStarted&) const {}
    void operator()(const service::event::MomentMarked&) const {}
    void operator()(const service::event::SettingsChanged&) const {}
};

// An unset emit means nobody listens, which is success rather than an error.
Result<void> emit(const Outlets& outlets, std::string_view event, std::string payload) {
    if (!outlets.emit) {
        return {};
    }
    return outlets.emit(event, std::move(payload));
}

}  // namespace

std::string_view page_code(service::WarningKind kind) noexcept {
    // Every kind other than no_encoder gets "buffer_reset".
    return kind == service::WarningKind::no_encoder ? "no_encoder" : "buffer_reset";
}

std::string_view tray_text(service::WarningKind kind) noexcept {
    return kind == service::WarningKind::no_encoder
               ? "can't record: no GPU here can encode H.264 video"
               : "the video format changed, the replay buffer started over";
}

Result<void> emit_clip_saved(const Outlets& outlets, const ipc::ClipEntry& clip) {
    std::string payload;
    // Compact layout keeps the payload on one line, e.g. {"path":"/c/a.mp4",...}.
    json::Writer writer(payload, json::Layout::compact);
    ipc::write_json(writer, clip);
    return emit(outlets, clip_saved_event, std::move(payload));
}

Result<void> emit_warning(const Outlets& outlets, std::string_view code) {
    std::string payload;
    json::write_string(payload, code);
    return emit(outlets, warning_event, std::move(payload));
}

void forward(const service::Event& event, const Outlets& outlets) {
    std::visit(Forward{outlets}, event);
}

void forward_loop(channel::Receiver<service::Event> events, const Outlets& outlets) {
    // receive gives an empty optional once all senders are gone, which ends the loop.
    while (std::optional<service::Event> event = events.receive()) {
        forward(*event, outlets);
    }
}

void start(channel::Receiver<service::Event> subscription, Outlets outlets,
           const service::ThreadStarter& start_thread) {
    // Only the thread's body holds the receiver: a body that never runs takes it along.
    auto events = std::make_shared<channel::Receiver<service::Event>>(std::move(subscription));
    Result<void> started =
        service::start_detached(start_thread, std::string(thread_name),
                                [events = std::move(events), outlets = std::move(outlets)] {
                                    forward_loop(std::move(*events), outlets);
                                });
    // A failed start is only logged; start returns nothing to its caller.
    if (!started) {
        NURVO_LOG_WARN(log_target, "core events are not forwarded to the window: {}",
                       started.error().message);
    }
}

}  // namespace nurvo::core_events
