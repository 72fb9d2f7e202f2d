#pragma once
// The request dispatcher: where a pipe request becomes a call on the Daemon and its result a
// response; and the status snapshot that the pipe, the page and the shell show. The shell reaches
// them through the Service (service.h).

#include <string_view>

#include "ipc/wire/request.h"
#include "ipc/wire/response.h"
#include "ipc/wire/status.h"

namespace nurvo::service {

class Daemon;

// The version and protocol number that pong and the status carry.
inline constexpr std::string_view protocol_version = "1.1.0";

inline constexpr std::string_view request_log_target = "davive::requests";

// Answers one request. Never fails: a failed operation answers its error text, which is also
// logged at WARN ("{cmd} failed: {text}").
ipc::Response handle_request(Daemon& daemon, const ipc::Request& request);

// A snapshot of the service. Reads each part under its own lock, one at a time, except the
// encoder plan, the last error and the hotkey results, which are held together (in that order)
// while the record is finished; so buffering, capture and state may disagree while capture
// starts or stops.
ipc::Status status(Daemon& daemon);

// Whether the service has been asked to stop (the shutdown request or shutdown).
bool stopping(const Daemon& daemon) noexcept;

}  // namespace nurvo::service
