#pragma once
// The threads ("ipc-conn") that serve connections, one connection per thread at a time. A
// thread that has finished a connection waits a while for the next one instead of ending:
// starting a thread costs more than a whole request and answer.
//
// Each waiting thread has a seat of its own, and a new connection goes to the seat taken last:
// that thread, and the processor it last ran on, went idle most recently and wake up the
// fastest. The others sleep on and end after their idle lifetime.

#include <atomic>
#include <chrono>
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

    // Waiting threads end now, busy ones after their connection.
    void retire();

  private:
    struct Seat;

    ConnectionWorkers(std::shared_ptr<const LineHandler> handler,
                      std::shared_ptr<std::atomic<int>> live_connections,
                      std::chrono::milliseconds idle_lifetime) noexcept;

    void run(std::shared_ptr<Seat> seat, std::unique_ptr<Stream> first);
    void finish(std::unique_ptr<Stream> stream);
    // The next connection for the thread of `seat`, or nullptr when the thread is to end.
    // `seat_lock` holds the seat's mutex (see Seat).
    std::unique_ptr<Stream> next_stream(const std::shared_ptr<Seat>& seat,
                                        std::unique_lock<std::mutex>& seat_lock);

    std::shared_ptr<const LineHandler> handler_;
    std::shared_ptr<std::atomic<int>> live_connections_;
    std::chrono::milliseconds idle_lifetime_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Seat>> waiting_;  // the seat taken last at the back
    bool retired_ = false;
};

}  // namespace nurvo::ipc
