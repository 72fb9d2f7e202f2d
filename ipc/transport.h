#pragma once
// This system's pipe transport, implemented once for Windows (named pipe) and once for POSIX
// (Unix socket); CMake picks the half.

#include <chrono>
#include <memory>
#include <string_view>

#include "core/support/result.h"
#include "ipc/stream.h"

namespace nurvo::ipc::transport {

// Opens the server side of the pipe of `base_name` for this user. Fails when another server
// already serves it.
Result<Endpoint> listen(std::string_view base_name);

// Opens a connection to the pipe of `base_name`, waiting for a busy server until
// `busy_deadline`, and checks that the server belongs to this user before returning.
Result<std::unique_ptr<Stream>> connect(std::string_view base_name,
                                        std::chrono::steady_clock::time_point busy_deadline);

}  // namespace nurvo::ipc::transport
