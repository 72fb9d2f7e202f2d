/*
 * Maps a page's level name to a log level and cleans its message before logging. ui_log_text walks
 * the text one UTF-8 sequence at a time, escapes control bytes and stops at the scalar limit.
 * log_ui builds that text only when the chosen level would be written.
 */
#include "shell/dispatch/log_ui.h"

#include "core/support/utf8.h"

namespace nurvo::dispatch {

log::Level ui_log_level(std::string_view level) noexcept {
    if (level == "error") {
        return log::Level::error;
    }
    if (level == "warn") {
        return log::Level::warn;
    }
    return log::Level::info;
}

std::string ui_log_text(std::string_view message) {
    std::string out;
    // At most four bytes per kept scalar, the longest UTF-8 sequence, and never more than the
    // message's own size.
    out.reserve(std::min(message.size(), ui_message_limit * 4));
    std::size_t scalars = 0;
    for (std::size_t at = 0; at < message.size() && scalars < ui_message_limit; ++scalars) {
        // Arguments arrive as JSON strings, which the reader keeps well-formed; a stray byte
        // would still count as one value and be copied alone.
        const std::size_t length = utf8::sequence_at(message, at).length;
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else {
            out.append(message.substr(at, length));
        }
        at += length;
    }
    return out;
}

void log_ui(std::string_view level, std::string_view message) {
    const log::Level chosen = ui_log_level(level);
    // Checked first, so a line that would be dropped never pays for the copy.
    if (log::would_log(chosen)) {
        log::write(chosen, ui_log_target, "ui: {}", ui_log_text(message));
    }
}

}  // namespace nurvo::dispatch
