#pragma once
#include <sys/types.h>

#include "core/support/result.h"

namespace nurvo::ipc::posix {

// The user id of the process at the other end of the connected Unix socket `fd`, as the kernel
// recorded it when the connection was made.
Result<uid_t> peer_uid(int fd);

}  // namespace nurvo::ipc::posix
