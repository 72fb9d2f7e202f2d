#include "ipc/connection_workers.h"

#include <system_error>
#include <thread>

#include "core/os/thread_name.h"

namespace nurvo::ipc {

std::shared_ptr<ConnectionWorkers> ConnectionWorkers::create(
    std::shared_ptr<const LineHandler> handler,
    std::shared_ptr<std::atomic<int>> live_connections) {
    return std::shared_ptr<ConnectionWorkers>(
        new ConnectionWorkers(std::move(handler), std::move(live_connections)));
}

bool ConnectionWorkers::serve(std::unique_ptr<Stream> stream) {
    bool handed_over = false;
    {
        std::lock_guard lock(mutex_);
        // Every waiting stream is spoken for by one idle thread; is one more left?
        if (idle_threads_ > static_cast<int>(waiting_.size())) {
            waiting_.push_back(std::move(stream));
            handed_over = true;
        }
    }
    if (handed_over) {
        // Outside the lock, so the woken thread does not wait for it at once.
        changed_.notify_one();
        return true;
    }
    try {
        std::thread(&ConnectionWorkers::run, shared_from_this(), std::move(stream)).detach();
        return true;
    } catch (const std::system_error&) {
        // The stream went with the thread's arguments and was closed with them.
        return false;
    }
}

void ConnectionWorkers::retire() {
    std::lock_guard lock(mutex_);
    retired_ = true;
    changed_.notify_all();
}

void ConnectionWorkers::finish(std::unique_ptr<Stream> stream) {
    serve_connection(*stream, *handler_);
    // Flushes what was written before the handle goes; the slot stays taken until then, so a
    // client that never reads holds one of the 16 slots, not an extra thread.
    stream->close();
    stream.reset();
    live_connections_->fetch_sub(1);
}

void ConnectionWorkers::run(std::unique_ptr<Stream> first) {
    os::set_current_thread_name("ipc-conn");
    finish(std::move(first));
    for (;;) {
        std::unique_ptr<Stream> next;
        {
            std::unique_lock lock(mutex_);
            ++idle_threads_;
            changed_.wait_for(lock, idle_lifetime, [&] { return !waiting_.empty() || retired_; });
            --idle_threads_;
            if (waiting_.empty()) {
                return;  // idle too long, or the server has stopped
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        finish(std::move(next));
    }
}

}  // namespace nurvo::ipc
