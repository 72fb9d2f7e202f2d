#pragma once
// The hand-off as a start makes it: this start's request from its command line and the build
// flavour, and the seams over the per-user pipe.

#include <string>

#include "core/support/startup_args.h"
#include "shell/handoff.h"

namespace nurvo::startup {

// This start's request on `pipe_name`: its deep link and background flag, the flavours' product
// names, and the other flavour's pipe unless NURVO_IPC_NAME is set.
HandoffRequest handoff_request(const StartupArgs& args, std::string pipe_name);

// Ping and send over the pipe (an answer waited for at most 5 s: a stuck instance must not hang
// a new start), sleep, standard error. The lock, the box and the foreground permission are the
// caller's: unset here.
HandoffSeams pipe_handoff_seams();

}  // namespace nurvo::startup
