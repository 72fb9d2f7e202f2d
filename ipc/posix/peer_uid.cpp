/*
 * Reads the connecting process's user id from a Unix socket with SO_PEERCRED, mapping access
 * errors to permission_denied and all other errors to other.
 */
#include "ipc/posix/peer_uid.h"

#include <sys/socket.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::ipc::posix {

Result<uid_t> peer_uid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        const int code = errno;
        return fail(
            fmt::format("cannot read the peer's credentials: {}", os::os_error_message(code)),
            code == EACCES || code == EPERM ? ErrorKind::permission_denied : ErrorKind::other);
    }
    return credentials.uid;
}

}  // namespace nurvo::ipc::posix
