/*
 * Turns the engine's standard-error text into log lines. feed splits the bytes into lines of at
 * most longest_line, and take parses each with read_engine_line, drops repeats and logs the rest.
 * read_glib_line recognises GLib's prefix and takes the level and domain from it; any other
 * non-blank line is logged at info under engine_target.
 */
#include "shell/webview/engine_lines.h"

#include <array>
#include <cctype>
#include <utility>

namespace nurvo::webview {
namespace {

struct GlibLevel {
    std::string_view name;
    log::Level level;
};

// GLib's level words as its default writer prints them.
constexpr std::array<GlibLevel, 7> glib_levels{{
    {"ERROR", log::Level::error},
    {"CRITICAL", log::Level::warn},
    {"WARNING", log::Level::warn},
    {"Message", log::Level::info},
    {"INFO", log::Level::info},
    {"DEBUG", log::Level::debug},
    {"LOG", log::Level::info},
}};

// An exact, case-sensitive match; an unknown word means the line is not read as a GLib line.
std::optional<log::Level> glib_level(std::string_view word) {
    for (const GlibLevel& known : glib_levels) {
        if (known.name == word) {
            return known.level;
        }
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// "HH:MM:SS.mmm: " at the start of `text`, as GLib stamps its messages.
bool starts_with_time(std::string_view text) {
    constexpr std::string_view shape = "00:00:00.000: ";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // A '0' in the shape stands for any digit; every other character must match exactly.
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// "[** ](PROGRAM:PID): [DOMAIN-]LEVEL **: [TIME: ]MESSAGE", as GLib's default writer prints.
std::optional<EngineLine> read_glib_line(std::string_view line) {
    std::string_view rest = line;
    // The "** " prefix and the "(PROGRAM:PID): " part are both optional, but an opening
    // parenthesis without a following "): " rejects the line.
    if (rest.starts_with("** ")) {
        rest.remove_prefix(3);
    }
    if (rest.starts_with('(')) {
        const std::size_t end = rest.find("): ");
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(end + 3);
    }
    const std::size_t mark = rest.find(" **: ");
    if (mark == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view head = rest.substr(0, mark);
    // The last dash splits domain from level: "GLib-GIO-CRITICAL" gives domain "GLib-GIO" and
    // level warn; with no dash the domain is "glib".
    const std::size_t dash = head.rfind('-');
    const std::string_view word = dash == std::string_view::npos ? head : head.substr(dash + 1);
    const std::optional<log::Level> level = glib_level(word);
    if (!level) {
        return std::nullopt;
    }
    std::string_view message = rest.substr(mark + 5);
    if (starts_with_time(message)) {
        // Drops the 14-character "HH:MM:SS.mmm: " stamp.
        message.remove_prefix(14);
    }
    const std::string_view domain =
        dash == std::string_view::npos ? std::string_view("glib") : head.substr(0, dash);
    return EngineLine{*level, std::string(domain), std::string(trimmed(message))};
}

}  // namespace

std::optional<EngineLine> read_engine_line(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty()) {
        return std::nullopt;
    }
    if (std::optional<EngineLine> glib = read_glib_line(text)) {
        return glib;
    }
    // A line that does not fit GLib's shape is kept whole at info level.
    return EngineLine{log::Level::info, std::string(engine_target), std::string(text)};
}

void EngineLines::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // An overlong line is cut. With 8190 bytes pending and a 5-byte piece, room is 2: those 2
        // bytes complete a logged line, and the loop runs again on the remaining 3.
        if (pending_.size() + piece.size() > longest_line) {
            const std::size_t room = longest_line - pending_.size();
            pending_.append(piece.substr(0, room));
            take(std::exchange(pending_, {}));
            bytes.remove_prefix(room);
            continue;
        }
        pending_.append(piece);
        // With no newline yet, the partial line waits in pending_ for the next feed or for finish.
        if (end == std::string_view::npos) {
            return;
        }
        take(std::exchange(pending_, {}));
        bytes.remove_prefix(end + 1);
    }
}

void EngineLines::finish() {
    if (!pending_.empty()) {
        take(std::exchange(pending_, {}));
    }
}

void EngineLines::take(std::string_view line) {
    std::optional<EngineLine> read = read_engine_line(line);
    if (!read) {
        return;
    }
    // The newline separator keeps the target and message apart in the key.
    std::string key = read->target + '\n' + read->message;
    if (seen_.contains(key)) {
        return;
    }
    // Once 512 keys are stored, new lines are logged but not remembered, while lines already
    // remembered stay suppressed.
    if (seen_.size() < remembered_lines) {
        seen_.insert(std::move(key));
    }
    NURVO_LOG(read->level, read->target, "{}", read->message);
}

}  // namespace nurvo::webview
