#pragma once
// The work of every page command, given its taken states and decoded arguments.

#include <string>
#include <string_view>

#include "shell/dispatch/input.h"

namespace nurvo::dispatch {

// "{command}: not available in this build yet".
std::string unavailable_text(std::string_view command);

// Runs the work of `in`'s command on the calling thread: the loop's thread for inline and sync
// commands, a pool thread for the others.
Answer run_work(const Input& in);

}  // namespace nurvo::dispatch
