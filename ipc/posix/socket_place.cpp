/*
 * Decides where the server's Unix socket and lock file live: a per-user runtime folder that the
 * server creates and vets as private and the client only names, with file names built from the
 * base name and the user id. Each failure carries the path and the reason as text.
 */
#include "ipc/posix/socket_place.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/os/file.h"
#include "ipc/posix/user_id.h"

namespace nurvo::ipc::posix {
namespace {

// Maps errno to an ErrorKind: a missing path part is not_found, an access refusal
// permission_denied, anything else other.
ErrorKind kind_of(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return ErrorKind::not_found;
        case EACCES:
        case EPERM:
            return ErrorKind::permission_denied;
        default:
            return ErrorKind::other;
    }
}

}  // namespace

Result<void> check_private_folder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat rather than stat, so a link standing in the folder's place is seen as a link, not as
    // its target.
    if (::lstat(folder.c_str(), &info) != 0) {
        const int code = errno;
        return fail(fmt::format("cannot use the folder {}: {}", folder.string(),
                                os::os_error_message(code)),
                    kind_of(code));
    }
    // What is wrong, so that the user can put it right.
    std::string fault;
    if (S_ISLNK(info.st_mode)) {
        fault = "it is a link, not a folder";
    } else if (!S_ISDIR(info.st_mode)) {
        fault = "it is not a folder";
    } else if (info.st_uid != effective_user()) {
        fault = fmt::format("it belongs to user {}, not to this user ({})", info.st_uid,
                            effective_user());
    } else if ((info.st_mode & 077) != 0) {
        fault = fmt::format("other users have access to it (mode {:04o}; it must be 0700)",
                            info.st_mode & 07777);
    } else {
        return {};
    }
    return fail(
        fmt::format("the folder {} is not private to this user: {}", folder.string(), fault),
        ErrorKind::permission_denied);
}

Result<std::filesystem::path> runtime_folder(FolderUse use) {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR counts; an unset or relative value falls back to the /tmp
    // folder.
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::filesystem::path(runtime) / "nurvo";
    } else {
        folder = fmt::format("/tmp/nurvo-{}", effective_user());
    }
    // An existing folder is no error here; the check below still refuses it if it is not private.
    if (use == FolderUse::create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int code = errno;
        return fail(fmt::format("cannot create the folder {}: {}", folder.string(),
                                os::os_error_message(code)),
                    kind_of(code));
    }
    if (use == FolderUse::create) {
        if (auto checked = check_private_folder(folder); !checked) {
            return fail(std::move(checked.error()));
        }
    }
    return folder;
}

Result<SocketPlace> socket_place(const std::filesystem::path& folder, std::string_view base_name,
                                 std::string_view user_id) {
    // Length 2 so that the NUL is in the set; a view built from the literal alone would stop at
    // the NUL.
    if (base_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return fail("invalid pipe name: it may hold neither \"/\" nor NUL",
                    ErrorKind::invalid_input);
    }
    const std::string stem = fmt::format("{}-{}", base_name, user_id);
    SocketPlace place{folder / (stem + ".sock"), folder / (stem + ".lock")};
    // The path must fit in sun_path with room for its terminating NUL, hence >= rather than >.
    if (place.socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
        return fail(fmt::format("the socket path {} is too long", place.socket.string()),
                    ErrorKind::invalid_input);
    }
    return place;
}

}  // namespace nurvo::ipc::posix
