#pragma once
// Starting the service's named threads. The starter is injectable so that tests can make a
// start fail; a failure carries the operating system's text.

#include <functional>
#include <string>
#include <thread>

#include "core/support/result.h"

namespace nurvo::service {

using ThreadBody = std::function<void()>;
// Starts `body` on a new thread that names itself `name` first.
using ThreadStarter = std::function<Result<std::thread>(std::string name, ThreadBody body)>;

Result<std::thread> start_named_thread(std::string name, ThreadBody body);

// Starts a detached thread; the system's text when it cannot be made.
Result<void> start_detached(const ThreadStarter& starter, std::string name, ThreadBody body);

}  // namespace nurvo::service
