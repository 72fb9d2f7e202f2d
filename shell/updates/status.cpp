/*
 * Builds the update status sent to the pages, writes it as one compact JSON object, and shortens
 * release notes. initial_status fills the fields known at start, to_json writes every field in a
 * fixed order, and shorten_notes caps notes by line count and bytes.
 */
#include "shell/updates/status.h"

#include <vector>

#include "core/json/writer.h"

namespace nurvo::updates {

namespace {

// Each limit alone can end the kept notes: 30 lines, or a joined text reaching 4096 bytes.
constexpr std::size_t max_note_lines = 30;
constexpr std::size_t max_notes_bytes = 4096;

void optional_string(json::Writer& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

UpdateStatus initial_status(bool has_key, std::string_view flavour_key) {
    UpdateStatus status;
    status.enabled = has_key;
    // Only the exact key "dev" selects "dev"; every other key, the empty one included, gives
    // "stable".
    status.channel = flavour_key == "dev" ? "dev" : "stable";
    status.state = has_key ? "idle" : "disabled";
    status.key = std::string(flavour_key);
    return status;
}

// The keys are written in a fixed order. An absent latest, notes, checked_at or error is written
// as null rather than omitted.
std::string to_json(const UpdateStatus& status) {
    std::string text;
    json::Writer out(text, json::Layout::compact);
    out.begin_object();
    out.key("enabled");
    out.boolean(status.enabled);
    out.key("current");
    out.string(status.current);
    out.key("channel");
    out.string(status.channel);
    out.key("auto");
    out.boolean(status.automatic);
    out.key("state");
    out.string(status.state);
    out.key("latest");
    optional_string(out, status.latest);
    out.key("notes");
    optional_string(out, status.notes);
    out.key("pct");
    // pct is a std::uint8_t, so the written value lies in 0..255.
    out.unsigned_integer(status.pct);
    out.key("checked_at");
    if (status.checked_at) {
        out.integer(*status.checked_at);
    } else {
        out.null();
    }
    out.key("no_release");
    out.boolean(status.no_release);
    out.key("error");
    optional_string(out, status.error);
    out.key("key");
    out.string(status.key);
    out.end_object();
    return text;
}

std::string shorten_notes(std::string_view notes) {
    std::string kept;
    std::size_t lines = 0;
    while (lines < max_note_lines) {
        const std::size_t feed = notes.find('\n');
        std::string_view line = notes.substr(0, feed);
        // A carriage return is removed only before a line feed. One at the very end survives here
        // but is removed by the trailing trim below.
        if (feed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // The count includes the line feed that would join the line. With 4090 bytes kept and a
        // 5-byte next line, 4090 + 1 + 5 = 4096 stops the loop. A first line of 4096 bytes or more
        // gives an empty result.
        const std::size_t joined = kept.size() + (lines > 0 ? 1 : 0) + line.size();
        if (joined >= max_notes_bytes) {
            break;
        }
        if (lines > 0) {
            kept.push_back('\n');
        }
        kept.append(line);
        ++lines;
        if (feed == std::string_view::npos) {
            break;
        }
        // Drops the line together with its line feed; the next pass reads from the following line.
        notes.remove_prefix(feed + 1);
    }
    // Trailing blank lines go too: "a\n\n" keeps "a", "" and "", joined as "a\n\n", and is trimmed
    // to "a".
    while (!kept.empty() && is_space(kept.back())) {
        kept.pop_back();
    }
    return kept;
}

}  // namespace nurvo::updates
