#include "ipc/testing/memory_transport.h"

#include <algorithm>
#include <string>

namespace nurvo::ipc::testing {

// One direction of a connection. writer_closed is set by the writing end's shutdown_write or
// close, reader_closed by the reading end's close, and each change wakes waiters on changed.
struct MemoryStream::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool writer_closed = false;
    bool reader_closed = false;
};

MemoryStream::MemoryStream(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out) noexcept
    : in_(std::move(in)), out_(std::move(out)) {}

MemoryStream::~MemoryStream() {
    close();
}

Result<std::size_t> MemoryStream::read(std::span<char> into, Deadline deadline) {
    if (!in_) {
        return fail("read on a closed stream");
    }
    std::unique_lock lock(in_->mutex);
    const auto ready = [&] { return !in_->bytes.empty() || in_->writer_closed; };
    if (deadline) {
        // With a predicate, wait_until returns false only when the deadline passes while nothing
        // is buffered and the writer is still open.
        if (!in_->changed.wait_until(lock, *deadline, ready)) {
            return fail(std::string(read_timed_out_message), ErrorKind::timed_out);
        }
    } else {
        in_->changed.wait(lock, ready);
    }
    // After a half-close with nothing left, count is 0, which callers take as the end of the
    // stream; with 5 bytes buffered and a 3-byte span, 3 are copied and 2 stay for the next read.
    const std::size_t count = std::min(into.size(), in_->bytes.size());
    std::copy_n(in_->bytes.data(), count, into.data());
    in_->bytes.erase(0, count);
    return count;
}

Result<void> MemoryStream::write_all(std::string_view bytes) {
    if (!out_) {
        return fail("write on a closed stream");
    }
    std::lock_guard lock(out_->mutex);
    // A peer that closed, or this end's own shutdown_write, turns every later write into a broken
    // pipe, even an empty one.
    if (out_->reader_closed || out_->writer_closed) {
        return fail("Broken pipe (os error 32)", ErrorKind::unexpected_eof);
    }
    out_->bytes.append(bytes);
    out_->changed.notify_all();
    return {};
}

void MemoryStream::shutdown_write() noexcept {
    if (out_) {
        std::lock_guard lock(out_->mutex);
        out_->writer_closed = true;
        out_->changed.notify_all();
    }
}

void MemoryStream::close() noexcept {
    // Half-closing first lets the peer read the end of the stream; marking the incoming channel
    // reader_closed and dropping its bytes makes the peer's next write fail. Resetting both
    // pointers makes a second close, such as the destructor's, do nothing.
    shutdown_write();
    if (in_) {
        std::lock_guard lock(in_->mutex);
        in_->reader_closed = true;
        in_->bytes.clear();
        in_->changed.notify_all();
    }
    in_.reset();
    out_.reset();
}

class MemoryListener final : public Listener {
  public:
    explicit MemoryListener(std::shared_ptr<MemoryHub> hub) noexcept : hub_(std::move(hub)) {}

    ~MemoryListener() override {
        std::deque<std::unique_ptr<MemoryStream>> dropped;
        {
            std::lock_guard lock(hub_->mutex_);
            hub_->listening_ = false;
            // Queued connections are moved out so they are destroyed after the hub's lock is
            // released; destroying them closes them, so their clients read the end of the stream.
            dropped.swap(hub_->pending_);
        }
    }

    Result<std::unique_ptr<Stream>> accept() override {
        std::unique_lock lock(hub_->mutex_);
        ++hub_->accept_calls_;
        if (hub_->failures_ > 0) {
            --hub_->failures_;
            return fail("Too many open files (os error 24)");
        }
        ++hub_->waiting_accepts_;
        hub_->changed_.wait(lock, [&] { return !hub_->pending_.empty() || hub_->wake_ups_ > 0; });
        --hub_->waiting_accepts_;
        // A wake-up wins over a queued connection, which stays in pending_ for the next accept;
        // each wake() is used up by one accept.
        if (hub_->wake_ups_ > 0) {
            --hub_->wake_ups_;
            return nullptr;
        }
        auto stream = std::move(hub_->pending_.front());
        hub_->pending_.pop_front();
        return std::unique_ptr<Stream>(std::move(stream));
    }

  private:
    std::shared_ptr<MemoryHub> hub_;
};

class MemoryWaker final : public Waker {
  public:
    explicit MemoryWaker(std::shared_ptr<MemoryHub> hub) noexcept : hub_(std::move(hub)) {}

    void wake() noexcept override {
        std::lock_guard lock(hub_->mutex_);
        ++hub_->wake_ups_;
        hub_->changed_.notify_all();
    }

  private:
    std::shared_ptr<MemoryHub> hub_;
};

std::shared_ptr<MemoryHub> MemoryHub::create() {
    // The constructor is private, so make_shared cannot reach it; a shared_ptr is needed because
    // listen calls shared_from_this.
    return std::shared_ptr<MemoryHub>(new MemoryHub());
}

Endpoint MemoryHub::listen() {
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
        // Wake-ups left over from an earlier listener would otherwise make this listener's first
        // accept return nullptr.
        wake_ups_ = 0;
    }
    Endpoint endpoint;
    endpoint.listener = std::make_unique<MemoryListener>(shared_from_this());
    endpoint.waker = std::make_unique<MemoryWaker>(shared_from_this());
    return endpoint;
}

Result<std::unique_ptr<MemoryStream>> MemoryHub::connect() {
    // The server end reads to_server and writes to_client, and the client end does the reverse.
    auto to_server = std::make_shared<MemoryStream::Channel>();
    auto to_client = std::make_shared<MemoryStream::Channel>();
    std::lock_guard lock(mutex_);
    if (!listening_) {
        return fail("The system cannot find the file specified. (os error 2)",
                    ErrorKind::not_found);
    }
    pending_.push_back(std::make_unique<MemoryStream>(to_server, to_client));
    changed_.notify_all();
    return std::make_unique<MemoryStream>(to_client, to_server);
}

void MemoryHub::fail_next_accepts(int count) {
    std::lock_guard lock(mutex_);
    failures_ = count;
}

int MemoryHub::accept_calls() const {
    std::lock_guard lock(mutex_);
    return accept_calls_;
}

int MemoryHub::waiting_accepts() const {
    std::lock_guard lock(mutex_);
    return waiting_accepts_;
}

}  // namespace nurvo::ipc::testing
