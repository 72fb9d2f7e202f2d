#pragma once
// Handing a web link to the desktop's handler for its scheme (the default browser for https).

#include <string_view>

#include "core/support/result.h"

namespace nurvo::commands {

// Starts the handler without waiting for it. Windows: the shell's "open" verb, failing with
// "ShellExecuteW returned {n}"; Linux: GIO's default handler, failing with
// "could not open {link}: {GLib's message}".
Result<void> launch_link(std::string_view link);

}  // namespace nurvo::commands
