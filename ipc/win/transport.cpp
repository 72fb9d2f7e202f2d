/*
 * Maps the portable listen and connect calls onto Windows named pipes. Both derive the pipe path
 * from the base name and the current user's SID, so each user reaches a separate pipe, and listen
 * also limits the new pipe to that SID through its security descriptor.
 */
#include "ipc/transport.h"

#include "core/os/win/wide.h"
#include "ipc/win/named_pipe.h"
#include "ipc/win/user_sid.h"

namespace nurvo::ipc::transport {

Result<Endpoint> listen(std::string_view base_name) {
    auto path = win::pipe_path(base_name);
    if (!path) {
        return fail(std::move(path.error()));
    }
    auto sid = win::user_sid();
    if (!sid) {
        return fail(std::move(sid.error()));
    }
    return win::listen_at(*path, win::pipe_security_sddl(os::win::widen(*sid)));
}

Result<std::unique_ptr<Stream>> connect(std::string_view base_name,
                                        std::chrono::steady_clock::time_point busy_deadline) {
    win::init_user_sid();
    auto path = win::pipe_path(base_name);
    if (!path) {
        return fail(std::move(path.error()));
    }
    auto stream = win::connect_at(*path, busy_deadline);
    if (!stream) {
        return fail(std::move(stream.error()));
    }
    // Converts the PipeStream to the Stream interface that callers use.
    return std::unique_ptr<Stream>(std::move(*stream));
}

}  // namespace nurvo::ipc::transport
