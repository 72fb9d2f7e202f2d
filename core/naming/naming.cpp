/*
 * Builds clip file names from a local time stamp and an optional game title, turns arbitrary text
 * into a safe file-name component, and finds a free path in a folder. sanitize_name decodes the
 * text scalar by scalar, blanks forbidden scalars, collapses white space, trims dots and spaces,
 * cuts by characters and then by bytes, and marks reserved device names. clip_file_name uses it
 * for the game part. unique_path only probes with a no-follow metadata lookup, so a caller must
 * create the file soon after.
 */
#include "core/naming/naming.h"

#include <fmt/format.h>

#include "core/os/device_names.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/support/unicode.h"

namespace nurvo::naming {
namespace {

// The nine punctuation marks listed here are blanked, along with everything unicode::is_control
// accepts; the tests show C0 controls, DEL and C1 controls among them.
bool is_forbidden_in_file_names(char32_t c) noexcept {
    switch (c) {
        case U'<':
        case U'>':
        case U':':
        case U'"':
        case U'/':
        case U'\\':
        case U'|':
        case U'?':
        case U'*':
            return true;
        default:
            return unicode::is_control(c);
    }
}

// Also used after the cuts, because a cut can leave a dot or space at the end: 58 a's followed by
// ". " and more text is cut at 60 characters and then trimmed to the 58 a's.
std::string_view trim_dots_and_spaces_end(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// Leading dots go as well, so "..hidden.." becomes "hidden" and "..nul" becomes "nul", which is
// then marked as a device.
std::string_view trim_dots_and_spaces(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == '.' || text.front() == ' ')) {
        text.remove_prefix(1);
    }
    return trim_dots_and_spaces_end(text);
}

// A path whose metadata cannot be read counts as free. Links count as taken whether or not they
// lead anywhere.
bool entry_exists(const std::filesystem::path& path) {
    return os::metadata_no_follow(path).has_value();
}

}  // namespace

std::string clip_file_name(const LocalTime& time, std::optional<std::string_view> game) {
    // Every field is zero-padded, so the year 987 prints as 0987 and each stamp has the same
    // width.
    const std::string stamp =
        fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", time.year, time.month, time.day,
                    time.hour, time.minute, time.second);
    const std::string safe_game = game ? sanitize_name(*game) : std::string();
    if (safe_game.empty()) {
        return fmt::format("Nurvo {}.mp4", stamp);
    }
    return fmt::format("Nurvo {} {}.mp4", stamp, safe_game);
}

std::string sanitize_name(std::string_view text) {
    std::string blanked;
    blanked.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Ill-formed UTF-8 does not stop the loop; the tests expect U+FFFD in its place, so "a\xFF
        // b" keeps three characters.
        const unicode::Decoded d = unicode::decode_at(text, at);
        at += d.length;
        unicode::append_utf8(blanked, is_forbidden_in_file_names(d.scalar) ? U' ' : d.scalar);
    }
    // Collapsing after blanking merges blanks that were forbidden characters with the spaces
    // around them: "Space:  Odyssey?" becomes "Space Odyssey" once trimmed.
    const std::string collapsed = unicode::collapse_white_space(blanked);
    std::string_view name = trim_dots_and_spaces(collapsed);
    // Characters are cut first, then bytes. Sixty three-byte characters come to exactly 180 bytes,
    // but sixty four-byte emoji would be 240 bytes, so the byte cut keeps 45 whole emoji.
    name = unicode::prefix_of_scalars(name, max_name_chars);
    name = unicode::prefix_of_bytes(name, max_name_bytes);
    name = trim_dots_and_spaces_end(name);

    // A reserved device name gets a "_" right after it (con -> con_, nul.txt -> nul_.txt).
    const std::size_t device = os::device_name_length(name);
    std::string result;
    result.reserve(name.size() + 1);
    // The "_" is added after the cuts, so a marked name can reach 61 characters and 181 bytes.
    result.append(name.substr(0, device));
    if (device > 0) {
        result.push_back('_');
    }
    result.append(name.substr(device));
    return result;
}

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view file_name) {
    std::filesystem::path candidate = folder / os::path_from_utf8(file_name);
    if (!entry_exists(candidate)) {
        return candidate;
    }
    // The last dot splits the name, so "archive.tar.gz" gives the stem "archive.tar" and
    // "archive.tar (2).gz". A name without a dot, such as "notes", gets "notes (2)".
    const std::size_t dot = file_name.rfind('.');
    const std::string_view stem = file_name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
    // There is no upper bound on n; the loop ends at the first name with no entry of any kind.
    for (std::uint64_t n = 2;; ++n) {
        const std::string name = dot == std::string_view::npos
                                     ? fmt::format("{} ({})", stem, n)
                                     : fmt::format("{} ({}).{}", stem, n, extension);
        candidate = folder / os::path_from_utf8(name);
        if (!entry_exists(candidate)) {
            return candidate;
        }
    }
}

}  // namespace nurvo::naming
