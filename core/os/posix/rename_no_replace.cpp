#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "core/os/file.h"
#include "core/os/posix/last_error.h"

namespace nurvo::os {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP) {
        return fail(error_from_errno(code));
    }
    // A file system without the no-replace flag: a hard link also refuses an existing name, and
    // then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return fail(last_error());
    }
    if (::unlink(from.c_str()) != 0) {
        Error error = last_error();
        ::unlink(to.c_str());
        return fail(std::move(error));
    }
    return {};
}

}  // namespace nurvo::os
