#pragma once
// The blocking-work pool: at most 16 threads, "nurvo-pool-1" to "nurvo-pool-16", started as work
// arrives and kept until shutdown, taking jobs in the order they came. Commands that lock the
// service, touch files or call the system run here, never on the loop's thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/support/result.h"

namespace nurvo::runtime {

inline constexpr std::size_t pool_thread_limit = 16;
inline constexpr std::string_view shutting_down_text = "cancelled: Nurvo is shutting down";

// One unit of work: run is called once, or abandon instead; abandon also follows a run that
// ended by an exception.
class Job {
  public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;

    // On a pool thread.
    virtual void run() = 0;
    // The job will not run, for the reason `why` (the pool shut down first, or had no thread
    // to run it on). On the submitting or the shutting-down thread.
    virtual void abandon(std::string_view why) = 0;
};

// Starts `body` on a new thread that names itself `name`; the system's text when it cannot.
using ThreadStart =
    std::function<Result<std::thread>(std::string name, std::function<void()> body)>;
Result<std::thread> start_pool_thread(std::string name, std::function<void()> body);

class BlockingPool {
  public:
    explicit BlockingPool(std::size_t thread_limit = pool_thread_limit,
                          ThreadStart start = start_pool_thread);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Shuts down, then waits for the running jobs.
    ~BlockingPool();

    // From any thread. Queues `job`, starting a thread when none is free and the limit allows.
    // After shutdown, or when no thread exists and none can be started, the job is abandoned
    // at once.
    void submit(std::unique_ptr<Job> job);

    // From any thread, once or more: jobs not yet started are abandoned with
    // "cancelled: Nurvo is shutting down"; running ones run to their end. Does not wait.
    void shutdown();

    std::size_t thread_count() const;

  private:
    // What the threads share. Each thread holds it too: dropping a job can drop the pool's last
    // owner (a job may hold the pool), and the thread still goes back to the queue afterwards.
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::unique_ptr<Job>> queue;
        std::vector<std::thread> threads;
        std::size_t free = 0;  // threads starting or waiting, not running a job
        bool closed = false;
    };

    static void work(Shared& shared);

    const std::size_t thread_limit_;
    const ThreadStart start_;
    const std::shared_ptr<Shared> shared_;
};

}  // namespace nurvo::runtime
