/*
 * Moves a file into a freedesktop trash folder by renaming it. move_to_trash uses the home trash
 * when its nearest existing folder is on the file's device, else the trash at the top of the
 * file's file system. move_into then creates the info file exclusively under a free name and
 * renames the file to that name under files/, removing the info file again when the rename fails.
 * A final lstat checks that the file is gone.
 */
#include "media/linux/desktop/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "core/os/file.h"
#include "media/desktop/desktop_texts.h"
#include "media/desktop/file_uri.h"
#include "media/desktop/recycle_check.h"
#include "media/linux/xdg_dirs.h"

namespace nurvo::trash {
namespace {

namespace fs = std::filesystem;

// More candidates than this for one name means something is wrong with the folder.
constexpr int most_names = 10'000;

// Where one trash lives and how its info files write paths.
struct Place {
    fs::path folder;         // holds files/ and info/
    fs::path relative_from;  // info paths are relative to this folder; empty: absolute
};

std::string system_text(int code) {
    return os::os_error_message(code);
}

// The trash folder may not exist yet, so the device comes from the nearest existing ancestor; only
// the root has no relative path, which ends the climb.
std::optional<dev_t> device_of_nearest(fs::path path) {
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            return info.st_dev;
        }
        if (!path.has_relative_path()) {
            return std::nullopt;
        }
        path = path.parent_path();
    }
}

// Creates each missing folder of `path` with mode 0700.
bool make_private_folders(const fs::path& path) {
    fs::path built;
    for (const fs::path& part : path) {
        built /= part;
        // A part that already exists is accepted whatever it is; the stat at the end checks that
        // the whole path is a folder.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that is really one (not a link) and belongs to `uid`.
bool owned_folder(const fs::path& path, uid_t uid) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// The top folder of the file system that holds `file`: the highest ancestor on its device.
fs::path top_folder(const fs::path& file, dev_t device) {
    // Climbs while the parent is on the same device, so a mount point is the top: for
    // /mnt/disk/a/b.mp4 on a disk mounted at /mnt/disk, the walk stops at /mnt/disk.
    fs::path top = file.parent_path();
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        struct stat info {};
        if (::stat(up.c_str(), &info) != 0 || info.st_dev != device) {
            break;
        }
        top = up;
    }
    return top;
}

std::optional<Place> top_trash(const fs::path& top, uid_t uid, dev_t device) {
    const std::string user = std::to_string(uid);
    // The administrator's shared .Trash counts only as a real folder with the sticky bit.
    const fs::path shared = top / ".Trash";
    struct stat info {};
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & S_ISVTX) != 0) {
        const fs::path mine = shared / user;
        // EEXIST is accepted here; owned_folder then checks that it is a real folder owned by this
        // user.
        if ((::mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && owned_folder(mine, uid)) {
            return Place{mine, top};
        }
    }
    const fs::path own = top / (".Trash-" + user);
    if ((::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && owned_folder(own, uid)) {
        // owned_folder used lstat, so this is a real folder; the stat checks that it is on the
        // file's own device.
        if (::stat(own.c_str(), &info) == 0 && info.st_dev == device) {
            return Place{own, top};
        }
    }
    return std::nullopt;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string info_text(const fs::path& file, const Place& place) {
    std::string path = file.native();
    if (!place.relative_from.empty()) {
        const std::string top = place.relative_from.native();
        // Paths in a top trash are stored relative to the top folder: /mnt/disk/a/b.mp4 with top
        // /mnt/disk becomes a/b.mp4, and with top / only the leading slash is dropped.
        path = path.substr(top == "/" ? 1 : top.size() + 1);
    }
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                       desktop::percent_encode_path(path), deletion_date());
}

// "name.mp4", then "name.2.mp4", "name.3.mp4", ...
std::string candidate_name(const fs::path& file, int number) {
    if (number == 1) {
        return file.filename().native();
    }
    // stem and extension split at the last dot: clip.tar.gz numbered 2 gives clip.tar.2.gz.
    return file.stem().native() + "." + std::to_string(number) + file.extension().native();
}

Result<void> write_all(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(system_text(errno));
        }
        // write may take only part of the text, so the rest is written until none is left.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The info file first, taken exclusively, then the file itself without replacing anything.
Result<void> move_into(const fs::path& file, const Place& place) {
    const fs::path files = place.folder / "files";
    const fs::path infos = place.folder / "info";
    if (!make_private_folders(files) || !make_private_folders(infos)) {
        return fail(desktop::texts::cannot_trash(file, system_text(errno)));
    }
    const std::string text = info_text(file, place);
    // The exclusive create reserves the name: another process trashing a file with the same name
    // gets EEXIST and tries the next number.
    for (int number = 1; number <= most_names; ++number) {
        const std::string name = candidate_name(file, number);
        const fs::path info = infos / (name + ".trashinfo");
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return fail(desktop::texts::cannot_trash(file, system_text(errno)));
        }
        Result<void> written = write_all(fd, text);
        // A close error counts only when the write succeeded, so the first error is the one
        // reported.
        if (::close(fd) != 0 && written) {
            written = fail(system_text(errno));
        }
        if (!written) {
            ::unlink(info.c_str());
            return fail(desktop::texts::cannot_trash(file, written.error().message));
        }
        // A rename that replaces nothing keeps a file already in files/ under this name from being
        // overwritten; then the info file is removed and the next number is tried.
        const Result<void> moved = os::rename_no_replace(file, files / name);
        if (moved) {
            return {};
        }
        ::unlink(info.c_str());
        if (moved.error().kind != ErrorKind::already_exists) {
            return fail(desktop::texts::cannot_trash(file, moved.error().message));
        }
    }
    return fail(desktop::texts::cannot_trash(file, "no free name in the trash"));
}

}  // namespace

TrashSetup TrashSetup::current() {
    const xdg::Environment environment = xdg::Environment::current();
    TrashSetup setup;
    setup.uid = ::getuid();
    // A relative XDG_DATA_HOME or HOME is ignored; without an absolute one there is no home trash.
    if (environment.data_home && fs::path(*environment.data_home).is_absolute()) {
        setup.home_trash = fs::path(*environment.data_home) / "Trash";
    } else if (environment.home && fs::path(*environment.home).is_absolute()) {
        setup.home_trash = fs::path(*environment.home) / ".local" / "share" / "Trash";
    }
    return setup;
}

Result<void> move_to_trash(const fs::path& file, const TrashSetup& setup) {
    if (auto checked = desktop::recycle_precheck(file); !checked) {
        return checked;
    }
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        return fail(desktop::texts::not_a_file(file));
    }
    std::optional<Place> place;
    // A home trash on another device could only be reached by copying, so the file's own top trash
    // is used instead.
    if (setup.home_trash && device_of_nearest(*setup.home_trash) == info.st_dev) {
        place = Place{*setup.home_trash, {}};
    } else {
        place = top_trash(top_folder(file, info.st_dev), setup.uid, info.st_dev);
    }
    if (!place) {
        return fail(
            desktop::texts::cannot_trash(file, "its file system has no usable trash folder"));
    }
    if (auto moved = move_into(file, *place); !moved) {
        return moved;
    }
    // The move reported success, yet the path still exists; this is an error, not a success.
    if (::lstat(file.c_str(), &info) == 0) {
        return fail(desktop::texts::still_there(file));
    }
    return {};
}

}  // namespace nurvo::trash

namespace nurvo::desktop::texts {

// The freedesktop trash stands in for the Recycle Bin.
std::string_view recycle_bin_name() noexcept {
    return "trash";
}

}  // namespace nurvo::desktop::texts
