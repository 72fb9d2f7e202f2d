// The instance lock on Linux: an advisory lock on a file in the user's private runtime folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/os/file.h"

#include "ipc/posix/socket_place.h"
#include "shell/instance.h"

namespace nurvo::startup {

Result<bool> acquire_instance_lock() {
    // Both flavours and every pipe name share this one file.
    Result<std::filesystem::path> folder =
        ipc::posix::runtime_folder(ipc::posix::FolderUse::create);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    const std::filesystem::path path = *folder / "Nurvo.Instance.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fail(fmt::format("cannot open the instance lock {}: {}", path.string(),
                                os::os_error_message(errno)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) {
            return false;
        }
        return fail(fmt::format("cannot lock the instance lock {}: {}", path.string(),
                                os::os_error_message(code)));
    }
    // Kept open, never closed: the lock lasts until the process ends, and the kernel frees it
    // then whatever the way of ending.
    return true;
}

void allow_any_foreground() noexcept {}

}  // namespace nurvo::startup
