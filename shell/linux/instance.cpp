// The instance lock on Linux: an advisory lock on a file in the user's private runtime folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ipc/posix/socket_place.h"
#include "shell/instance.h"

namespace nurvo::startup {

bool acquire_instance_lock() {
    // Both flavours and every pipe name share this one file.
    const Result<std::filesystem::path> folder =
        ipc::posix::runtime_folder(ipc::posix::FolderUse::create);
    if (!folder) {
        return false;
    }
    const std::filesystem::path path = *folder / "Nurvo.Instance.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Kept open, never closed: the lock lasts until the process ends, and the kernel frees it
    // then whatever the way of ending.
    return true;
}

void allow_any_foreground() noexcept {}

}  // namespace nurvo::startup
