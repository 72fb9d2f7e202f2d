#pragma once
// An in-memory transport for tests: byte pipes in both directions with end-of-stream,
// half-close and broken-pipe behaviour like a socket's, and a listener that can be made to
// fail. Connections are made only while a listener exists.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "core/support/result.h"
#include "ipc/stream.h"

namespace nurvo::ipc::testing {

class MemoryStream final : public Stream {
  public:
    struct Channel;
    MemoryStream(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out) noexcept;
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    Result<std::size_t> read(std::span<char> into, Deadline deadline) override;
    Result<void> write_all(std::string_view bytes) override;
    void close() noexcept override;

    void shutdown_write() noexcept override;

  private:
    std::shared_ptr<Channel> in_;
    std::shared_ptr<Channel> out_;
};

class MemoryHub : public std::enable_shared_from_this<MemoryHub> {
  public:
    static std::shared_ptr<MemoryHub> create();

    // The server side. One listener at a time; connections are refused while there is none.
    Endpoint listen();
    // The client side: not found when nobody listens.
    Result<std::unique_ptr<MemoryStream>> connect();

    // The next `count` accepts fail with an error.
    void fail_next_accepts(int count);
    // How many times accept was called.
    int accept_calls() const;
    // How many accept calls are waiting for a connection now.
    int waiting_accepts() const;

  private:
    friend class MemoryListener;
    friend class MemoryWaker;
    MemoryHub() = default;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
    int wake_ups_ = 0;
    int failures_ = 0;
    int accept_calls_ = 0;
    int waiting_accepts_ = 0;
    std::deque<std::unique_ptr<MemoryStream>> pending_;
};

}  // namespace nurvo::ipc::testing
