#pragma once
// The pipe server: connection threads ("ipc-conn"), several of which wait in accept at once
// while the server is idle, and each connection served on the thread that accepted it, at most
// 16 connections at once. A connection carries request lines; each is answered with one line by
// the line handler. The server knows nothing of what the lines mean.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "ipc/line_handler.h"
#include "ipc/stream.h"

namespace nurvo::ipc {

inline constexpr std::string_view log_target = "nurvo_ipc";

// The longest request line, its line feed counted.
inline constexpr std::size_t max_request_line_bytes = 1'048'576;
inline constexpr int max_live_connections = 16;
// How many threads wait in accept at once while the server is idle. The kernel (or the pipe)
// hands each client to one of them, which serves it while the others wait for the next: no
// thread is woken by another between a client's arrival and its answer. With three, a client
// that connects while the previous one's thread is still closing finds two threads waiting, so
// a thread has to be woken to accept only when three connections are being served at once.
inline constexpr int idle_accepting_threads = 3;
// The answer to an over-long line, after which the connection ends.
inline constexpr std::string_view request_too_big_line =
    R"({"kind":"error","message":"request too big"})";

// "bad request: {error}": the message a handler answers a request line with that does not read.
std::string bad_request_message(std::string_view error);

// {"kind":"error","message":"…"} with `message` escaped as a JSON string.
std::string fallback_error_line(std::string_view message);

// The running server. Stopping it (explicitly or by destruction) stops accepting; connections
// being served go on until their clients disconnect.
class IpcServer {
  public:
    IpcServer() noexcept;
    ~IpcServer();
    IpcServer(IpcServer&& other) noexcept;
    IpcServer& operator=(IpcServer&& other) noexcept;
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    const std::string& base_name() const noexcept { return base_name_; }

    // How many connections are being served; shared, so it can still be read after stop, while
    // those connections finish.
    std::shared_ptr<const std::atomic<int>> live_connections() const noexcept;

    // Only the first call acts. Wakes the accepting threads one by one until the last of them
    // has closed the listener, waiting at most 100 ms after each of at most 50 wake-ups; threads
    // that still have not done so are left behind with a warning.
    void stop() noexcept;

  private:
    struct Control;
    friend Result<IpcServer> serve_endpoint(std::string base_name, Endpoint endpoint,
                                            std::shared_ptr<const LineHandler> handler);

    std::string base_name_;
    std::unique_ptr<Control> control_;
};

// Serves the pipe of `base_name` on this system's transport: a named pipe on Windows, a Unix
// socket in the user's private runtime folder elsewhere. Fails when another server of this
// user already serves that name.
Result<IpcServer> serve(std::string_view base_name, std::shared_ptr<const LineHandler> handler);

// Serves on an endpoint already opened by a transport.
Result<IpcServer> serve_endpoint(std::string base_name, Endpoint endpoint,
                                 std::shared_ptr<const LineHandler> handler);

// Serves one connection until it ends: end of stream, a read error, invalid UTF-8, an
// over-long line (after its error line) or a failed write. Does not close the stream.
void serve_connection(Stream& stream, const LineHandler& handler);

}  // namespace nurvo::ipc
