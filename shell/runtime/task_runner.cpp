/*
 * Builds the pool with a starter that ignores the pool's name and numbers the threads nurvo-task-1
 * upward, from a counter shared by every copy of the starter.
 */
#include "shell/runtime/task_runner.h"

#include <atomic>

#include <fmt/format.h>

namespace nurvo::runtime {

TaskRunner::TaskRunner(std::size_t thread_limit)
    : threads_(thread_limit, [started = std::make_shared<std::atomic<std::size_t>>(0)](
                                 std::string, std::function<void()> body) {
          return start_pool_thread(fmt::format("nurvo-task-{}", ++*started), std::move(body));
      }) {}

}  // namespace nurvo::runtime
