#pragma once
// The byte-stream seam under the pipe's server and client. One engine (server.h, client.h) runs
// over every transport: the Unix socket on Linux, the named pipe on Windows and an in-memory
// pair in tests.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc {

// A moment on the monotonic clock after which a wait gives up; none waits without limit.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// One connected end. Used by one thread at a time.
class Stream {
  public:
    virtual ~Stream() = default;

    // Reads what is there, at most into.size() bytes, waiting until something arrives or
    // `deadline` passes (an error of kind timed_out). Returns 0 at the end of the stream; a
    // peer that went away counts as the end. Interrupted reads are retried inside.
    virtual Result<std::size_t> read(std::span<char> into, Deadline deadline) = 0;

    // Writes every byte of `bytes`, retrying interrupted and partial writes. A write that
    // takes nothing fails with "failed to write whole buffer". Never raises a signal.
    virtual Result<void> write_all(std::string_view bytes) = 0;

    // Tells the peer that nothing more will be written: it reads the end of the stream after
    // the bytes already written, while this side can still read. Does nothing on a transport
    // without half-closed connections (the named pipe).
    virtual void shutdown_write() noexcept {}

    // Ends the connection. When anything was written, the peer can still read it all: this may
    // block until it has (the named pipe's flush).
    virtual void close() noexcept = 0;
};

// The listening side of one server: hands out connected streams.
class Listener {
  public:
    virtual ~Listener() = default;

    // Blocks until a peer connects. Returns the connection, or nullptr when there is nothing to
    // serve this time (woken by a Waker, or a peer refused by the transport itself); the caller
    // checks its stop flag and calls again.
    virtual Result<std::unique_ptr<Stream>> accept() = 0;
};

// Wakes a Listener blocked in accept(), from another thread. Kept by whoever stops the server,
// so it outlives the Listener it wakes when the accepting thread ends first.
class Waker {
  public:
    virtual ~Waker() = default;

    // Makes the next (or the pending) accept() return. Waits at most about 100 ms; failures
    // are ignored, the caller simply tries again.
    virtual void wake() noexcept = 0;
};

// What a transport gives a server: the listener for its accept thread and the waker for stop.
struct Endpoint {
    std::unique_ptr<Listener> listener;
    std::unique_ptr<Waker> waker;
};

inline constexpr std::string_view write_zero_message = "failed to write whole buffer";
inline constexpr std::string_view read_timed_out_message = "timed out waiting to read";

}  // namespace nurvo::ipc
