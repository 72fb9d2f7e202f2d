#pragma once
// The threads ("ipc-conn") that serve connections, one connection per thread at a time, and
// accept them (the server's accepting task is lent to them, server.cpp). A thread that has
// finished its work waits a while for more instead of ending: starting a thread costs more than
// a whole request and answer.
//
// Each waiting thread has a seat of its own, and a new connection goes to the seat taken last:
// that thread, and the processor it last ran on, went idle most recently and wake up the
// fastest. The others sleep on and end after their idle lifetime.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/line_handler.h"
#include "ipc/stream.h"

namespace nurvo::ipc {

class ConnectionWorkers : public std::enable_shared_from_this<ConnectionWorkers> {
  public:
    static constexpr std::chrono::milliseconds default_idle_lifetime{30'000};

    // `live_connections` is decremented each time a connection has ended and its stream is
    // closed. A thread waiting longer than `idle_lifetime` for a connection ends.
    static std::shared_ptr<ConnectionWorkers> create(
        std::shared_ptr<const LineHandler> handler,
        std::shared_ptr<std::atomic<int>> live_connections,
        std::chrono::milliseconds idle_lifetime = default_idle_lifetime);

    // Serves `stream` on a waiting thread or a new one. False when no thread could be started;
    // the stream is then closed.
    bool serve(std::unique_ptr<Stream> stream);

    // Runs `task` on a waiting thread or a new one, which afterwards waits for more work like
    // a thread that has finished a connection. False when no thread could be started.
    bool lend(std::function<void()> task);

    // Serves `stream` on the calling thread until the connection ends, then closes it and
    // gives its slot back.
    void serve_here(std::unique_ptr<Stream> stream);

    // Waiting threads end now, busy ones after their connection.
    void retire();

  private:
    struct Seat;
    // A connection to serve, or a task to run; neither: the thread is to end.
    struct Job {
        std::unique_ptr<Stream> stream;
        std::function<void()> task;

        bool empty() const noexcept { return !stream && !task; }
    };

    ConnectionWorkers(std::shared_ptr<const LineHandler> handler,
                      std::shared_ptr<std::atomic<int>> live_connections,
                      std::chrono::milliseconds idle_lifetime) noexcept;

    // Hands `job` to the seat taken last, or starts a thread for it.
    bool dispatch(Job job);
    void run(std::shared_ptr<Seat> seat, Job first);
    // The next job for the thread of `seat`, empty when the thread is to end. `seat_lock` holds
    // the seat's mutex (see Seat).
    Job next_job(const std::shared_ptr<Seat>& seat, std::unique_lock<std::mutex>& seat_lock);

    std::shared_ptr<const LineHandler> handler_;
    std::shared_ptr<std::atomic<int>> live_connections_;
    std::chrono::milliseconds idle_lifetime_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Seat>> waiting_;  // the seat taken last at the back
    bool retired_ = false;
};

}  // namespace nurvo::ipc
