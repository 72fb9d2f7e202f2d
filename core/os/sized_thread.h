#pragma once
// Work that needs more stack than a new thread gets by default (1 MiB on Windows) runs on a
// thread of its own with the stack it asks for, and the caller waits for it.

#include <cstddef>
#include <functional>

#include "core/support/result.h"

namespace nurvo::os {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits until it ends. Fails with
// the system's text, `work` not having run, when the thread cannot be started. `work` must not
// throw.
Result<void> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace nurvo::os
