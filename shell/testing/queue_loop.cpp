/*
 * A test loop built on one mutex and condition variable: wake, signal and quit set flags from any
 * thread. run turns each raised flag into one exit_signal or drain call, made with the lock
 * released so that these calls may wake or quit again.
 */
#include "shell/testing/queue_loop.h"

namespace nurvo::app::testing {

int QueueLoop::run(const LoopCalls& calls) {
    calls.ready();
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        changed_.wait(lock, [this] { return woken_ || signalled_ || quitting_; });
        // Several wakes before the loop checks collapse into a single drain.
        const bool woken = std::exchange(woken_, false);
        const bool signalled = std::exchange(signalled_, false);
        lock.unlock();
        if (signalled) {
            calls.exit_signal();
        }
        if (woken) {
            calls.drain();
        }
        lock.lock();
    }
    return code_;
}

void QueueLoop::wake() noexcept {
    const std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void QueueLoop::quit(int code) {
    const std::lock_guard lock(mutex_);
    quitting_ = true;
    code_ = code;
    changed_.notify_all();
}

void QueueLoop::signal() {
    const std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

}  // namespace nurvo::app::testing
