/*
 * A stop signal is shared between the task and its thread's clock, so one raise ends the loop's
 * sleeps and is also seen by the host's stop check. start runs background_loop on a named thread
 * with its own host and clock. A promise set when the loop returns lets stop wait a bounded time,
 * then either join the thread or detach one that is still busy.
 */
#include "shell/updates/app/background_task.h"

#include <algorithm>

#include "core/log/log.h"
#include "shell/updates/app/app_host.h"

namespace nurvo::updates {

void StopSignal::raise() {
    {
        const std::lock_guard lock(mutex_);
        raised_ = true;
    }
    // The notify comes after the lock is released, and notify_all wakes every sleeper.
    raised_changed_.notify_all();
}

bool StopSignal::raised() const {
    const std::lock_guard lock(mutex_);
    return raised_;
}

void StopSignal::wait(std::chrono::seconds duration, const std::function<bool()>& stop) {
    constexpr std::chrono::milliseconds look_every{250};
    const auto until = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(mutex_);
    while (!raised_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        // Each slice is at most 250 ms or the time left. For example, a one-second wait with
        // nothing raised asks stop after each of four 250 ms slices, then returns at the deadline.
        const auto slice = std::min<std::chrono::steady_clock::duration>(until - now, look_every);
        if (raised_changed_.wait_for(lock, slice, [this] { return raised_; })) {
            return;
        }
        // stop runs with the mutex released; a stop that reads raised() on this same signal would
        // otherwise deadlock on the non-recursive mutex.
        lock.unlock();
        const bool told = stop && stop();
        lock.lock();
        if (told) {
            return;
        }
    }
}

std::chrono::steady_clock::time_point SystemClock::now() {
    return std::chrono::steady_clock::now();
}

std::int64_t SystemClock::utc_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Clamped at zero, so a clock set before the epoch never gives a negative time.
    return std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), 0);
}

void SystemClock::sleep(std::chrono::seconds duration, const std::function<bool()>& stop) {
    signal_->wait(duration, stop);
}

Result<std::shared_ptr<BackgroundTask>> BackgroundTask::start(
    const std::weak_ptr<app::App>& app, std::shared_ptr<Updates> updates,
    std::filesystem::path data_dir, const service::ThreadStarter& start_thread) {
    std::shared_ptr<BackgroundTask> task(new BackgroundTask());
    auto ended = std::make_shared<std::promise<void>>();
    // The future is taken before the thread starts so stop can wait for the loop's end. The
    // promise is shared so that the lambda's copy lives as long as the thread.
    task->ended_ = ended->get_future();
    Result<std::thread> thread = start_thread(
        std::string(thread_name), [app, updates = std::move(updates),
                                   data_dir = std::move(data_dir), signal = task->signal_, ended] {
            AppUpdateHost host(app, data_dir, [signal] { return signal->raised(); });
            SystemClock clock(signal);
            background_loop(host, *updates, clock);
            ended->set_value();
        });
    if (!thread) {
        return fail(thread.error().message);
    }
    task->thread_ = std::move(*thread);
    return task;
}

BackgroundTask::~BackgroundTask() {
    stop();
}

void BackgroundTask::stop(std::chrono::milliseconds limit) {
    signal_->raise();
    if (!thread_.joinable()) {
        return;
    }
    // A join happens only after the loop has signalled its end, which bounds the wait to limit.
    // After a join or a detach the thread is no longer joinable, so the destructor's second stop
    // returns early.
    if (ended_.wait_for(limit) == std::future_status::ready) {
        thread_.join();
        return;
    }
    NURVO_LOG_WARN(log_target,
                   "updates: the background task is still busy at exit; not waited for");
    thread_.detach();
}

}  // namespace nurvo::updates
