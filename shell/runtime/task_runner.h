#pragma once
// The task runner: the asynchronous page work that answers promptly (every asynchronous command
// but those that wait on the user, a worker process or a download) and the media scheme's
// answers run here, on threads "nurvo-task-1" to "nurvo-task-16", apart from the blocking-work
// pool, so that no number of open dialogs, exports or downloads keeps them waiting.

#include <cstddef>
#include <memory>

#include "shell/runtime/blocking_pool.h"

namespace nurvo::runtime {

class TaskRunner {
  public:
    explicit TaskRunner(std::size_t thread_limit = pool_thread_limit);

    // From any thread; as BlockingPool::submit.
    void submit(std::unique_ptr<Job> job) { threads_.submit(std::move(job)); }
    // From any thread; as BlockingPool::shutdown.
    void shutdown() { threads_.shutdown(); }
    std::size_t thread_count() const { return threads_.thread_count(); }

  private:
    BlockingPool threads_;
};

}  // namespace nurvo::runtime
