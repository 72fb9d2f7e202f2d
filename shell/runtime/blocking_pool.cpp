/*
 * Runs jobs on threads that submit starts on demand, up to the limit. Each thread runs work over a
 * Shared record that it co-owns through a shared_ptr. Shared's mutex guards the queue, the thread
 * list, the free count and the closed flag. wake tells waiting threads that a job arrived or that
 * the pool closed. shutdown closes the pool and abandons the queued jobs, and the destructor then
 * joins every thread.
 */
#include "shell/runtime/blocking_pool.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/thread_name.h"

namespace nurvo::runtime {
namespace {

constexpr std::string_view log_target = "Nurvo::app";

}  // namespace

// When a thread cannot start, std::thread throws (std::system_error), and that is turned here into
// a failure carrying the error's text. The new thread names itself before it runs body.
Result<std::thread> start_pool_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            os::set_current_thread_name(name);
            body();
        });
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

BlockingPool::BlockingPool(std::size_t thread_limit, ThreadStart start)
    : thread_limit_(thread_limit), start_(std::move(start)), shared_(std::make_shared<Shared>()) {}

// The threads are taken out under the lock but joined outside it, because each one needs the mutex
// to see closed and return.
BlockingPool::~BlockingPool() {
    shutdown();
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(shared_->mutex);
        threads.swap(shared_->threads);
    }
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // The last owner let go inside a job: this thread ends by itself, on its own share.
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
    Shared& shared = *shared_;
    std::unique_lock lock(shared.mutex);
    if (shared.closed) {
        lock.unlock();
        job->abandon(shutting_down_text);
        return;
    }
    shared.queue.push_back(std::move(job));
    // More queued jobs than free threads means a job would wait. With one thread busy (free 0), a
    // new job makes 1 > 0 and starts a second thread. That thread counts as free at once, so the
    // next job compares 2 > 1.
    if (shared.queue.size() > shared.free && shared.threads.size() < thread_limit_) {
        Result<std::thread> started =
            start_(fmt::format("nurvo-pool-{}", shared.threads.size() + 1),
                   [share = shared_] { work(*share); });
        // When starting fails but a thread exists, the job stays queued for that thread.
        if (started) {
            shared.threads.push_back(std::move(*started));
            ++shared.free;
        } else if (shared.threads.empty()) {
            // Nothing would ever take the job.
            std::unique_ptr<Job> stranded = std::move(shared.queue.back());
            shared.queue.pop_back();
            lock.unlock();
            NURVO_LOG_ERROR(log_target, "cannot start a blocking-work thread: {}",
                            started.error().message);
            stranded->abandon(
                fmt::format("blocking work could not start: {}", started.error().message));
            return;
        }
    }
    lock.unlock();
    shared.wake.notify_one();
}

void BlockingPool::shutdown() {
    std::deque<std::unique_ptr<Job>> pending;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        pending.swap(shared_->queue);
    }
    shared_->wake.notify_all();
    for (std::unique_ptr<Job>& job : pending) {
        job->abandon(shutting_down_text);
    }
}

std::size_t BlockingPool::thread_count() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->threads.size();
}

void BlockingPool::work(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&] { return shared.closed || !shared.queue.empty(); });
        if (shared.queue.empty()) {
            return;  // shut down
        }
        std::unique_ptr<Job> job = std::move(shared.queue.front());
        shared.queue.pop_front();
        // free counts this thread again only after its job is dropped, so submit sees it as busy
        // until then.
        --shared.free;
        lock.unlock();
        try {
            job->run();
        } catch (const std::exception& error) {
            // The job's answer, if it has not given one, says why.
            NURVO_LOG_ERROR(log_target, "blocking work failed: {}", error.what());
            job->abandon(fmt::format("blocking work did not complete: {}", error.what()));
        }
        // Outside the lock: dropping a job may answer its call, or drop the pool's last owner.
        job.reset();
        lock.lock();
        ++shared.free;
    }
}

}  // namespace nurvo::runtime
