#pragma once
// The threads ("ipc-conn") that serve connections, one connection per thread at a time. A
// thread that has finished a connection waits a while for the next one instead of ending:
// starting a thread costs more than a whole request and answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "ipc/server.h"
#include "ipc/stream.h"

namespace nurvo::ipc {

class ConnectionWorkers : public std::enable_shared_from_this<ConnectionWorkers> {
  public:
    static constexpr std::chrono::seconds idle_lifetime{30};

    // `live_connections` is decremented each time a connection has ended and its stream is
    // closed.
    static std::shared_ptr<ConnectionWorkers> create(
        std::shared_ptr<const LineHandler> handler,
        std::shared_ptr<std::atomic<int>> live_connections);

    // Serves `stream` on an idle thread or a new one. False when no thread could be started;
    // the stream is then closed.
    bool serve(std::unique_ptr<Stream> stream);

    // Idle threads end now, busy ones after their connection.
    void retire();

  private:
    ConnectionWorkers(std::shared_ptr<const LineHandler> handler,
                      std::shared_ptr<std::atomic<int>> live_connections) noexcept
        : handler_(std::move(handler)), live_connections_(std::move(live_connections)) {}

    void run(std::unique_ptr<Stream> first);
    void finish(std::unique_ptr<Stream> stream);

    std::shared_ptr<const LineHandler> handler_;
    std::shared_ptr<std::atomic<int>> live_connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Stream>> waiting_;
    int idle_threads_ = 0;
    bool retired_ = false;
};

}  // namespace nurvo::ipc
