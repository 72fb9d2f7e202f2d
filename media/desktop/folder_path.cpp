/*
 * Decides, from text alone, whether a Windows folder may hold the clips. validate_folder_path
 * turns "/" into "\", applies the syntax rules and asks the injected lookup for the type of the
 * drive root. check_windows_folder then climbs to the nearest ancestor the resolver says exists
 * and resolves it to its final location. It rejects network targets and volumes without a drive
 * letter, and reruns the rules on the rebuilt path there. A missing drive gives unavailable rather
 * than rejected.
 */
#include "media/desktop/folder_path.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/support/unicode.h"
#include "core/support/utf8.h"

namespace nurvo::desktop {
namespace {

// The limit is counted in bytes of the backslashed text, not in characters.
constexpr std::size_t max_path_bytes = 240;
constexpr std::string_view drive_not_connected = "its drive isn't connected";

// Only the first piece after the drive is compared, lower-cased, so "C:\Program Files\x" is
// rejected while "C:\Games\Windows" passes.
constexpr std::array<std::string_view, 4> system_folders = {"windows", "programdata",
                                                            "program files", "program files (x86)"};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        // Only ASCII letters are lowered, so multi-byte UTF-8 sequences pass through untouched.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool has_drive_prefix(std::string_view text) {
    // "D:\clips" passes, while the drive-relative "D:clips" and the bare "D:" fail.
    return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && text[2] == '\\';
}

std::string backslashed(std::string_view path) {
    std::string text = utf8::replace_invalid(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The syntax rules (steps 1 to 7) on text with backslashes; none when they all pass.
std::optional<std::string_view> syntax_problem(std::string_view text) {
    if (text.empty() || text.size() > max_path_bytes) {
        return "empty or too long";
    }
    if (unicode::has_control_character(text)) {
        return "control characters";
    }
    // This catches both "\\server\share" and the "\\?\" and "\\.\" prefixes.
    if (text.starts_with("\\\\")) {
        return "network or device paths are not allowed";
    }
    if (!has_drive_prefix(text)) {
        return "not a full path on a drive letter";
    }
    // The search starts at index 2 to skip the drive's own colon, so "C:\a:b" is rejected.
    if (text.find(':', 2) != std::string_view::npos) {
        return "':' after the drive";
    }
    std::optional<std::string_view> first_piece;
    std::string_view rest = text.substr(3);
    while (!rest.empty()) {
        // find gives npos for the last piece, and min turns that into the rest's length.
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        const std::string_view piece = rest.substr(0, end);
        // end + 1 also drops the backslash, and the clamp empties `rest` after the last piece.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Doubled or trailing backslashes give empty pieces, which are skipped, so "C:\a\\b\"
        // yields just "a" and "b".
        if (piece.empty()) {
            continue;
        }
        // A lone "." is rejected as well, under the same message.
        if (piece == "." || piece == "..") {
            return "'..' in the path";
        }
        if (!first_piece) {
            first_piece = piece;
        }
    }
    if (first_piece && std::find(system_folders.begin(), system_folders.end(),
                                 ascii_lower(*first_piece)) != system_folders.end()) {
        return "a system folder";
    }
    return std::nullopt;
}

FolderCheck verdict_for(DriveType type) {
    switch (type) {
        // No drive answers at this root now, so the path is unavailable rather than rejected.
        case DriveType::unknown:
        case DriveType::no_root_dir:
            return FolderCheck::unavailable(std::string(drive_not_connected));
        case DriveType::removable:
        case DriveType::fixed:
            return FolderCheck::usable();
        // Remote, CD-ROM, RAM-disk and any value outside the enum are rejected.
        default:
            return FolderCheck::rejected("not on this PC's own drives (a network drive?)");
    }
}

// The folder containing `path`; none for a drive root.
std::optional<std::string> parent_of(std::string_view path) {
    // Trailing backslashes are stripped but the root's own is kept: "C:\a\b\\" becomes "C:\a\b".
    while (path.size() > 3 && path.back() == '\\') {
        path.remove_suffix(1);
    }
    // For a root or shorter text there is no parent, and this ends the climb in
    // check_windows_folder.
    if (path.size() <= 3) {
        return std::nullopt;
    }
    const std::size_t cut = path.rfind('\\');
    // "C:\a" gives cut 2, which is below 3, so the parent is "C:\"; "C:\a\b" gives "C:\a".
    if (cut == std::string_view::npos || cut < 3) {
        return std::string(path.substr(0, 3));
    }
    return std::string(path.substr(0, cut));
}

// Leading backslashes of `below` are dropped and exactly one separator is added: "E:\data" and
// "\clips" give "E:\data\clips".
std::string joined(std::string_view base, std::string_view below) {
    while (!below.empty() && below.front() == '\\') {
        below.remove_prefix(1);
    }
    if (below.empty()) {
        return std::string(base);
    }
    std::string out(base);
    if (!out.ends_with('\\')) {
        out += '\\';
    }
    out += below;
    return out;
}

}  // namespace

FolderCheck validate_folder_path(std::string_view path, const DriveTypeLookup& drive_type) {
    const std::string text = backslashed(path);
    if (const std::optional<std::string_view> problem = syntax_problem(text)) {
        return FolderCheck::rejected(std::string(*problem));
    }
    // Once the syntax rules pass, the first three bytes are always a root such as "D:\".
    return verdict_for(drive_type(std::string_view(text).substr(0, 3)));
}

FolderCheck check_windows_folder(std::string_view path, FolderResolver& resolver) {
    const DriveTypeLookup drive_type = [&](std::string_view root) {
        return resolver.drive_type(root);
    };
    // A rejected or unavailable verdict is returned before the resolver is asked whether anything
    // exists.
    FolderCheck syntax = validate_folder_path(path, drive_type);
    if (syntax.verdict != FolderCheck::Verdict::usable) {
        return syntax;
    }
    const std::string text = backslashed(path);

    // The climb goes up until exists answers; if even the root does not exist, `ancestor` becomes
    // empty.
    std::optional<std::string> ancestor = text;
    while (ancestor && !resolver.exists(*ancestor)) {
        ancestor = parent_of(*ancestor);
    }
    if (!ancestor) {
        return FolderCheck::unavailable(std::string(drive_not_connected));
    }

    Result<std::string> resolved = resolver.final_path(*ancestor);
    if (!resolved) {
        return FolderCheck::rejected(
            fmt::format("can't tell where it leads ({})", resolved.error().message));
    }
    std::string_view location = *resolved;
    // The "\\?\" prefix is stripped, so "\\?\C:\x" becomes "C:\x" and "\\?\UNC\srv\s" becomes
    // "UNC\srv\s", which the next test catches.
    if (location.starts_with("\\\\?\\")) {
        location.remove_prefix(4);
    }
    if (ascii_lower(location.substr(0, 4)) == "unc\\" || location.starts_with("\\\\")) {
        return FolderCheck::rejected("it leads to a network folder");
    }
    // A volume reached by a GUID path, for example, stays without a drive prefix after stripping.
    if (!has_drive_prefix(location)) {
        return FolderCheck::rejected("it leads to a volume without a drive letter");
    }

    // The ancestor is a prefix of `text` cut back at separators, so the remainder is the part not
    // yet created. With "C:\link\new\clips" and "C:\link" resolving to "\\?\E:\data", the result
    // is "E:\data\new\clips".
    const std::string full = joined(location, std::string_view(text).substr(ancestor->size()));
    FolderCheck there = validate_folder_path(full, drive_type);
    // Only a rejection is reworded to name the target; an unavailable or usable verdict from the
    // target's drive is returned as it is.
    if (there.verdict == FolderCheck::Verdict::rejected) {
        return FolderCheck::rejected(fmt::format("it leads to {}: {}", full, there.reason));
    }
    return there;
}

}  // namespace nurvo::desktop
