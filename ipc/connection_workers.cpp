#include "ipc/connection_workers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

#include "core/os/thread_name.h"
#include "ipc/server.h"

namespace nurvo::ipc {

// Where one waiting thread receives its next connection. Shared by the thread and, while it
// hands a connection over, the accepting thread.
//
// The thread holds `mutex` whenever it is not waiting, its connection included, a task
// excepted: nobody else takes it then (a seat is handed to only while on the waiting list). A
// condition variable's wait returns with the mutex marked as contended, so unlocking it right away
// would cost a system call between the hand-over and the answer; this way it is paid at the next
// wait.
struct ConnectionWorkers::Seat {
    std::mutex mutex;
    std::condition_variable changed;
    bool filled = false;
    Job job;  // empty with `filled`: the thread is to end

    void hand(Job next) {
        {
            std::lock_guard lock(mutex);
            job = std::move(next);
            filled = true;
        }
        // Outside the lock, so the woken thread does not block on it at once.
        changed.notify_one();
    }
};

ConnectionWorkers::ConnectionWorkers(std::shared_ptr<const LineHandler> handler,
                                     std::shared_ptr<std::atomic<int>> live_connections,
                                     std::chrono::milliseconds idle_lifetime) noexcept
    : handler_(std::move(handler)),
      live_connections_(std::move(live_connections)),
      idle_lifetime_(idle_lifetime) {}

std::shared_ptr<ConnectionWorkers> ConnectionWorkers::create(
    std::shared_ptr<const LineHandler> handler, std::shared_ptr<std::atomic<int>> live_connections,
    std::chrono::milliseconds idle_lifetime) {
    return std::shared_ptr<ConnectionWorkers>(
        new ConnectionWorkers(std::move(handler), std::move(live_connections), idle_lifetime));
}

bool ConnectionWorkers::serve(std::unique_ptr<Stream> stream) {
    return dispatch(Job{std::move(stream), {}});
}

bool ConnectionWorkers::lend(std::function<void()> task) {
    return dispatch(Job{nullptr, std::move(task)});
}

bool ConnectionWorkers::dispatch(Job job) {
    std::shared_ptr<Seat> seat;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) {
            seat = std::move(waiting_.back());
            waiting_.pop_back();
        }
    }
    if (seat) {
        seat->hand(std::move(job));
        return true;
    }
    try {
        std::thread(&ConnectionWorkers::run, shared_from_this(), std::make_shared<Seat>(),
                    std::move(job))
            .detach();
        return true;
    } catch (const std::exception&) {
        // The stream is closed with the thread's arguments, or here; the task is dropped.
        return false;
    }
}

void ConnectionWorkers::retire() {
    std::vector<std::shared_ptr<Seat>> seats;
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        seats.swap(waiting_);
    }
    for (auto& seat : seats) {
        seat->hand(Job{});
    }
}

void ConnectionWorkers::serve_here(std::unique_ptr<Stream> stream) {
    serve_connection(*stream, *handler_);
    // Flushes what was written before the handle goes; the slot stays taken until then, so a
    // client that never reads holds one of the 16 slots, not an extra thread.
    stream->close();
    stream.reset();
    live_connections_->fetch_sub(1);
}

ConnectionWorkers::Job ConnectionWorkers::next_job(const std::shared_ptr<Seat>& seat,
                                                   std::unique_lock<std::mutex>& seat_lock) {
    {
        std::lock_guard lock(mutex_);
        if (retired_) {
            return Job{};
        }
        waiting_.push_back(seat);
    }
    if (!seat->changed.wait_for(seat_lock, idle_lifetime_, [&] { return seat->filled; })) {
        {
            std::lock_guard lock(mutex_);
            const auto mine = std::find(waiting_.begin(), waiting_.end(), seat);
            if (mine != waiting_.end()) {
                waiting_.erase(mine);
                return Job{};  // idle too long
            }
        }
        // Taken off the waiting list meanwhile: a connection (or the end) is on its way.
        seat->changed.wait(seat_lock, [&] { return seat->filled; });
    }
    seat->filled = false;
    return std::move(seat->job);
}

void ConnectionWorkers::run(std::shared_ptr<Seat> seat, Job first) {
    os::set_current_thread_name("ipc-conn");
    std::unique_lock seat_lock(seat->mutex);
    for (Job job = std::move(first); !job.empty(); job = next_job(seat, seat_lock)) {
        if (job.stream) {
            serve_here(std::move(job.stream));
        } else {
            // A task (accepting) hands work to other seats: it runs without this seat's mutex,
            // so that no thread ever holds one seat's mutex while taking another's.
            auto task = std::move(job.task);
            seat_lock.unlock();
            task();
            seat_lock.lock();
        }
    }
}

}  // namespace nurvo::ipc
