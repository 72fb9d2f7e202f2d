/*
 * Builds the debug text of service events and hands each event to its subscribers. debug_text
 * visits the variant with DebugText, whose ClipSaved and RecordingStopped cases reuse append_clip,
 * which quotes the clip's path and file name through append_quoted. emit logs that text, then
 * walks the locked subscriber list, sending each sender a copy and erasing those whose receiver is
 * gone.
 */
#include "service/events.h"

#include <fmt/format.h>

#include "core/log/log.h"

namespace nurvo::service::events {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // Cast to unsigned so that, where char is signed, bytes 0x80 and above compare as 128–255
        // rather than as negatives, and are not taken for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // Doubled braces are fmt's literal braces; {:x} writes lowercase hex without
                    // padding.
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void append_clip(std::string& out, const ipc::ClipEntry& clip) {
    out += "ClipEntry { path: ";
    append_quoted(out, clip.path);
    out += ", file_name: ";
    append_quoted(out, clip.file_name);
    out += fmt::format(", bytes: {}, duration_ms: {}, modified: {}, width: {}, height: {} }}",
                       clip.bytes, clip.duration_ms, clip.modified, clip.width, clip.height);
}

namespace {

std::string_view kind_name(WarningKind kind) {
    // Any kind other than no_encoder prints as BufferReset.
    return kind == WarningKind::no_encoder ? "NoEncoder" : "BufferReset";
}

struct DebugText {
    std::string operator()(const event::ClipSaved& saved) const {
        std::string out = "ClipSaved(";
        append_clip(out, saved.clip);
        return out + ")";
    }
    std::string operator()(const event::RecordingStarted&) const { return "RecordingStarted"; }
    std::string operator()(const event::RecordingStopped& stopped) const {
        if (!stopped.clip) {
            return "RecordingStopped(None)";
        }
        std::string out = "RecordingStopped(Some(";
        append_clip(out, *stopped.clip);
        return out + "))";
    }
    std::string operator()(const event::MomentMarked&) const { return "MomentMarked"; }
    std::string operator()(const event::SettingsChanged&) const { return "SettingsChanged"; }
    std::string operator()(const event::Warning& warning) const {
        return fmt::format("Warning({})", kind_name(warning.kind));
    }
};

}  // namespace

std::string debug_text(const Event& event) {
    return std::visit(DebugText{}, event);
}

void emit(Subscribers& subscribers, Event event, std::string (*describe)(const Event&)) {
    NURVO_LOG_DEBUG(log_target, "event: {}", describe(event));
    // The lock is held across every send, so concurrent emits reach each subscriber one whole
    // event at a time.
    auto list = subscribers.lock();
    for (auto sender = list->begin(); sender != list->end();) {
        // A fresh copy per sender keeps event whole for the next one.
        Event copy = event;
        if (sender->try_send(std::move(copy)) == channel::SendStatus::receiver_gone) {
            // erase returns the following sender, so the iterator advances only in the else
            // branch; advancing here too would skip one.
            sender = list->erase(sender);
        } else {
            ++sender;
        }
    }
}

}  // namespace nurvo::service::events
