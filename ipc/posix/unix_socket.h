#pragma once
// The pipe on Linux: a Unix stream socket. The server takes bytes only from peers that run as
// the same user; the client checks that the server does (or is root) before it writes anything.

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/support/result.h"
#include "ipc/posix/socket_place.h"
#include "ipc/stream.h"

namespace nurvo::ipc::posix {

inline constexpr std::string_view foreign_server_message = "the pipe belongs to another user";

class UnixStream final : public Stream {
  public:
    // Whose bytes a read takes: anybody's (a client's connection, whose server was checked at
    // connect), or this user's only (a server's connection: its listening socket passes the
    // sender's credentials along with the bytes, so the check costs no call of its own).
    enum class Sender { anybody, this_user };

    explicit UnixStream(int fd, Sender sender = Sender::anybody) noexcept
        : fd_(fd), sender_(sender) {}
    ~UnixStream() override;
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;

    Result<std::size_t> read(std::span<char> into, Deadline deadline) override;
    Result<void> write_all(std::string_view bytes) override;
    void close() noexcept override;

    void shutdown_write() noexcept override;

  private:
    // One receive that also takes the sender's credentials and refuses another user's bytes.
    Result<std::size_t> receive_from_this_user(std::span<char> into);

    int fd_ = -1;
    Sender sender_ = Sender::anybody;
};

// Takes the lock of `place` (refused while another process holds it), replaces any stale
// socket left by a server that died, and listens. The socket is removed when the listener goes.
Result<Endpoint> listen_at(const SocketPlace& place);

// Connects to the socket at `path`. A full backlog is retried until `busy_deadline`; a missing
// socket or one nobody listens on fails at once. Refuses a server of another user (root
// excepted) before returning, so nothing is ever written to it.
Result<std::unique_ptr<UnixStream>> connect_at(const std::filesystem::path& path,
                                               std::chrono::steady_clock::time_point busy_deadline);

}  // namespace nurvo::ipc::posix
