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
    : thread_limit_(thread_limit), start_(std::move(start)) {}

BlockingPool::~BlockingPool() {
    shutdown();
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // the last owner let go inside a job: this thread ends by itself
        } else {
            thread.join();
        }
    }
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        lock.unlock();
        job->abandon(shutting_down_text);
        return;
    }
    queue_.push_back(std::move(job));
    if (queue_.size() > free_ && threads_.size() < thread_limit_) {
        Result<std::thread> started =
            start_(fmt::format("nurvo-pool-{}", threads_.size() + 1), [this] { work(); });
        if (started) {
            threads_.push_back(std::move(*started));
            ++free_;
        } else if (threads_.empty()) {
            // Nothing would ever take the job.
            std::unique_ptr<Job> stranded = std::move(queue_.back());
            queue_.pop_back();
            lock.unlock();
            NURVO_LOG_ERROR(log_target, "cannot start a blocking-work thread: {}",
                            started.error().message);
            stranded->abandon(
                fmt::format("blocking work could not start: {}", started.error().message));
            return;
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void BlockingPool::shutdown() {
    std::deque<std::unique_ptr<Job>> pending;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        pending.swap(queue_);
    }
    wake_.notify_all();
    for (std::unique_ptr<Job>& job : pending) {
        job->abandon(shutting_down_text);
    }
}

std::size_t BlockingPool::thread_count() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // shut down
        }
        std::unique_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        --free_;
        lock.unlock();
        try {
            job->run();
        } catch (const std::exception& error) {
            // The job's answer, if it has not given one, says why.
            NURVO_LOG_ERROR(log_target, "blocking work failed: {}", error.what());
            job->abandon(fmt::format("blocking work did not complete: {}", error.what()));
        }
        job.reset();  // outside the lock: dropping a job may answer its call
        lock.lock();
        ++free_;
    }
}

}  // namespace nurvo::runtime
