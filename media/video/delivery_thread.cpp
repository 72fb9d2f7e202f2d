/*
 * Runs a body on a thread of its own, named as asked, and lets the owner stop and join it, cutting
 * what it blocks on when it overruns a grace period. `start` builds the object and then launches
 * the thread, which names itself, runs the body and marks the shared `End`. `finish` raises the
 * stop flag, waits on `End` for up to the grace only when a cut is set, calls the cut if the body
 * has not ended by then, and joins in every case. The thread holds its own share of `End`, so
 * `mark` always has a live target.
 */
#include "media/video/delivery_thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/os/thread_name.h"

namespace nurvo::video {

// The thread's end, which finishing can wait for with a limit.
struct DeliveryThread::End {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    // `done` is set under the lock so that a waiter testing its predicate cannot miss the change;
    // the notify follows the release of the lock.
    void mark() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // True at once when `done` is already set, even before any wait; false only when the limit
        // passes with the body still running.
        return ended.wait_for(lock, limit, [&] { return done; });
    }
};

DeliveryThread::DeliveryThread(StopFlag stop, OverdueCut overdue)
    : stop_(std::move(stop)), overdue_(std::move(overdue)), end_(std::make_shared<End>()) {}

Result<std::unique_ptr<DeliveryThread>> DeliveryThread::start(std::string_view thread_name,
                                                              StopFlag stop,
                                                              std::function<void()> body,
                                                              OverdueCut overdue) {
    std::unique_ptr<DeliveryThread> delivery(
        new DeliveryThread(std::move(stop), std::move(overdue)));
    try {
        delivery->thread_ = std::thread(
            [name = std::string(thread_name), body = std::move(body), end = delivery->end_] {
                os::set_current_thread_name(name);
                body();
                end->mark();
            });
    } catch (const std::system_error& error) {
        // The `unique_ptr` then destroys the half-built delivery; its thread is not joinable, so
        // `finish` in the destructor returns at once.
        return fail(error.what());
    }
    return delivery;
}

DeliveryThread::~DeliveryThread() {
    finish();
}

void DeliveryThread::finish() {
    // Never started or already joined, so a second `finish`, including the one in the destructor,
    // does nothing.
    if (!thread_.joinable()) {
        return;
    }
    stop_.set();
    // With no cut there is no timed wait, and the join waits as long as the body runs. With a cut,
    // the cut runs after the grace and the join still waits for the body to return.
    if (overdue_.cut && !end_->wait(overdue_.grace)) {
        overdue_.cut();
    }
    thread_.join();
}

}  // namespace nurvo::video
