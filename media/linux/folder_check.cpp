/*
 * Decides whether a Linux folder can hold the clips, in two stages. validate_folder_path applies
 * rules to the text alone. check_folder uses the FolderFacts callbacks to find the nearest
 * existing folder and resolve its real path. It then re-checks the resolved path and reads the
 * mount table once for two things: rejecting network file systems, and reporting removable-drive
 * folders with nothing mounted on them as unavailable. The helpers in the anonymous namespace only
 * work on strings, so every file-system answer comes from `facts`.
 */
#include "media/linux/folder_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/support/unicode.h"

namespace nurvo::xdg {
namespace {

// A 255-byte name must still fit below the system's 4,096-byte path limit.
constexpr std::size_t max_path_bytes = 3839;

// Compared with the first path component only, as a whole string: "/usr/local/clips" is refused,
// while "/usrdata" and "/home/USER/etc" pass.
constexpr std::array<std::string_view, 12> system_folders = {
    "proc", "sys", "dev", "etc", "usr", "boot", "bin", "sbin", "lib", "lib32", "lib64", "libx32"};

// Only an exact match with the type field of mountinfo counts, so each FUSE variant is listed
// under its full "fuse." name.
constexpr std::array<std::string_view, 14> network_types = {
    "nfs",  "nfs4",      "cifs",  "smb3",       "smbfs",       "9p",        "afs",
    "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse"};

// Splits on '/' and drops empty pieces, so "//a///b/" gives {"a", "b"} and "/" gives an empty
// list.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        // find returns npos for the last piece; clamping to size takes the rest of the text.
        const std::size_t end = std::min(path.find('/'), path.size());
        if (end > 0) {
            pieces.push_back(path.substr(0, end));
        }
        // After the last piece end + 1 exceeds the size; the min keeps remove_prefix in range and
        // ends the loop.
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return pieces;
}

// A mountinfo field with its octal escapes (\040 for a space) undone.
std::string unescaped(std::string_view field) {
    std::string out;
    for (std::size_t at = 0; at < field.size(); ++at) {
        // Needs the backslash plus three more characters. "\040" becomes 0*64 + 4*8 + 0 = 32, a
        // space. A backslash not followed by three octal digits is copied as is.
        if (field[at] == '\\' && field.size() - at >= 4) {
            const auto digit = [&](std::size_t i) {
                return field[at + i] >= '0' && field[at + i] <= '7';
            };
            if (digit(1) && digit(2) && digit(3)) {
                out += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                         (field[at + 3] - '0'));
                at += 3;
                continue;
            }
        }
        out += field[at];
    }
    return out;
}

struct Mount {
    std::string point;
    std::string type;
};

// Each line is split on single spaces. The fifth field (index 4) is the mount point, and the field
// right after the "-" separator is the file-system type. Lines with fewer than five fields, or
// with nothing after the separator, are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        while (!rest.empty()) {
            const std::size_t space = std::min(rest.find(' '), rest.size());
            if (space > 0) {
                fields.push_back(rest.substr(0, space));
            }
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end()) {
            continue;
        }
        mounts.push_back(Mount{unescaped(fields[4]), unescaped(*(separator + 1))});
    }
    return mounts;
}

// "/" holds every path. Otherwise the match must end on a component boundary: "/mnt/data" lies
// within "/mnt", but "/mntx" does not.
bool is_within(std::string_view path, std::string_view folder) {
    if (folder == "/") {
        return true;
    }
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// An exact string match with a mount point; a folder below a mount point does not count.
bool is_mount_point(std::string_view mountinfo, std::string_view folder) {
    const std::vector<Mount> mounts = parse_mountinfo(mountinfo);
    return std::any_of(mounts.begin(), mounts.end(),
                       [&](const Mount& mount) { return mount.point == folder; });
}

// "/media/USER/NAME" or "/run/media/USER/NAME" when `path` lies on such a removable drive.
std::optional<std::string> removable_drive_folder(std::string_view path) {
    // "/media/USER/USB/clips" gives the pieces {media, USER, USB, clips} and skip 1, so the loop
    // joins three pieces into "/media/USER/USB". "/media/USER" alone has too few pieces and is no
    // drive folder.
    const std::vector<std::string_view> pieces = components(path);
    std::size_t skip = 0;
    if (pieces.size() >= 3 && pieces[0] == "media") {
        skip = 1;
    } else if (pieces.size() >= 4 && pieces[0] == "run" && pieces[1] == "media") {
        skip = 2;
    } else {
        return std::nullopt;
    }
    std::string folder;
    for (std::size_t i = 0; i < skip + 2; ++i) {
        folder += '/';
        folder += pieces[i];
    }
    return folder;
}

// Trailing slashes go first: "/a/b/" gives "/a", "/a" gives "/", and "/" gives none. check_folder
// only passes absolute paths, so rfind always finds a slash.
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return std::nullopt;
    }
    const std::size_t cut = path.rfind('/');
    return cut == 0 ? std::string("/") : std::string(path.substr(0, cut));
}

// "/real" joined with "/clips/new" gives "/real/clips/new"; an empty `below` leaves `base`
// unchanged, with no slash added.
std::string joined(std::string_view base, std::string_view below) {
    while (!below.empty() && below.front() == '/') {
        below.remove_prefix(1);
    }
    std::string out(base);
    if (!below.empty()) {
        if (!out.ends_with('/')) {
            out += '/';
        }
        out += below;
    }
    return out;
}

}  // namespace

desktop::FolderCheck validate_folder_path(std::string_view path) {
    using desktop::FolderCheck;
    // The checks run in this order, and the first failure gives the reason.
    if (path.empty() || path.size() > max_path_bytes) {
        return FolderCheck::rejected("empty or too long");
    }
    if (unicode::has_control_character(path)) {
        return FolderCheck::rejected("control characters");
    }
    if (!path.starts_with('/')) {
        return FolderCheck::rejected("not a full path");
    }
    const std::vector<std::string_view> pieces = components(path);
    for (const std::string_view piece : pieces) {
        // A "." piece is refused too, under the same reason text.
        if (piece == "." || piece == "..") {
            return FolderCheck::rejected("'..' in the path");
        }
    }
    // An empty list means the path was "/" (or only slashes), which counts as a system folder.
    if (pieces.empty() || std::find(system_folders.begin(), system_folders.end(), pieces.front()) !=
                              system_folders.end()) {
        return FolderCheck::rejected("a system folder");
    }
    return FolderCheck::usable();
}

std::string mount_type_of(std::string_view mountinfo, std::string_view path) {
    std::string type;
    std::size_t longest = 0;
    for (const Mount& mount : parse_mountinfo(mountinfo)) {
        // The later of two mounts on one folder hides the earlier.
        if (is_within(path, mount.point) && mount.point.size() >= longest) {
            longest = mount.point.size();
            type = mount.type;
        }
    }
    return type;
}

desktop::FolderCheck check_folder(std::string_view path, FolderFacts& facts) {
    using desktop::FolderCheck;
    FolderCheck syntax = validate_folder_path(path);
    if (syntax.verdict != FolderCheck::Verdict::usable) {
        return syntax;
    }

    // Walks up from the path itself until the file system knows the folder, so a folder not yet
    // created is judged by where its parent leads. For example, "/media/USER/USB/clips/new"
    // missing but "/media/USER/USB/clips" existing makes the latter the ancestor.
    std::optional<std::string> ancestor = std::string(path);
    while (ancestor && !facts.exists(*ancestor)) {
        ancestor = parent_of(*ancestor);
    }
    if (!ancestor) {
        return FolderCheck::unavailable("its drive isn't connected");
    }
    // Links are resolved only on the existing part; the part not yet created is appended
    // unchanged.
    Result<std::string> real = facts.real_path(*ancestor);
    if (!real) {
        return FolderCheck::rejected(
            fmt::format("can't tell where it leads ({})", real.error().message));
    }
    // Every ancestor is a prefix of `path`, so the substring is the part not yet created, with its
    // leading slash.
    const std::string full = joined(*real, path.substr(std::min(ancestor->size(), path.size())));
    // Checked again because a link in an allowed folder can resolve into a system folder, such as
    // one under "/etc".
    FolderCheck there = validate_folder_path(full);
    if (there.verdict != FolderCheck::Verdict::usable) {
        return FolderCheck::rejected(fmt::format("it leads to {}: {}", full, there.reason));
    }

    // Read once and used for both the network check and the removable-drive check.
    const std::string mountinfo = facts.mountinfo();
    const std::string type = mount_type_of(mountinfo, full);
    if (std::find(network_types.begin(), network_types.end(), type) != network_types.end()) {
        return FolderCheck::rejected("it leads to a network folder");
    }
    if (const std::optional<std::string> drive = removable_drive_folder(full)) {
        // The folder exists, but no drive is mounted on it, so the clips would land on the disk
        // holding /media.
        if (!is_mount_point(mountinfo, *drive)) {
            return FolderCheck::unavailable("its drive isn't connected");
        }
    }
    return FolderCheck::usable();
}

}  // namespace nurvo::xdg
