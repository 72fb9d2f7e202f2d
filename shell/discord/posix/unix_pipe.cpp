/*
 * Connects to the Discord client's Unix sockets and wraps each connected socket as a non-blocking
 * ByteStream. UnixPipeOpener::open connects to folder/discord-ipc-{index} and checks the peer's
 * user id before handing out a stream. Every failure except the final fcntl one is returned
 * through skip, with the OpenFailure flag false. native_pipe_opener takes its folder from
 * socket_folder. UnixByteStream never blocks: reads and writes pass MSG_DONTWAIT, and
 * bytes_waiting combines FIONREAD with a zero-timeout poll to tell waiting data from a closed
 * peer.
 */
#include "shell/discord/posix/unix_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/os/environment.h"
#include "core/os/file.h"
#include "core/os/file_handle.h"
#include "ipc/posix/peer_uid.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"
#include "shell/discord/pipe_opener.h"

namespace nurvo::discord::posix {
namespace {

Error system_error(int code) {
    // A missing socket file (ENOENT) or a socket nobody listens on (ECONNREFUSED) is reported as
    // not_found; every other errno is reported as other.
    return Error{os::os_error_message(code),
                 code == ENOENT || code == ECONNREFUSED ? ErrorKind::not_found : ErrorKind::other};
}

class UnixByteStream final : public ByteStream {
  public:
    explicit UnixByteStream(os::FileHandle socket) noexcept : socket_(std::move(socket)) {}

    Result<std::size_t> try_read(std::span<char> into) override {
        for (;;) {
            const ssize_t got = ::recv(socket_.get(), into.data(), into.size(), MSG_DONTWAIT);
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            // A reset peer is reported like an orderly close, as 0 bytes read.
            if (code == ECONNRESET) {
                return 0;
            }
            return fail(system_error(code));
        }
    }

    Result<std::size_t> bytes_waiting() override {
        int waiting = 0;
        if (::ioctl(socket_.get(), FIONREAD, &waiting) != 0) {
            return fail(system_error(errno));
        }
        if (waiting > 0) {
            return static_cast<std::size_t>(waiting);
        }
        // Nothing to read: readable all the same means the peer ended the stream.
        pollfd watched{socket_.get(), POLLIN, 0};
        // Returns 1 rather than a real count, so a caller that then reads gets recv's 0 and sees
        // the end of the stream.
        if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return 1;
        }
        return 0;
    }

    Result<std::size_t> try_write(std::string_view bytes) override {
        for (;;) {
            // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the failure comes
            // back as an errno instead.
            const ssize_t sent =
                ::send(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) {
                return static_cast<std::size_t>(sent);
            }
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            // A full send buffer reports 0 bytes written rather than an error, leaving the retry
            // to the caller.
            if (code == EAGAIN || code == EWOULDBLOCK) {
                return 0;
            }
            return fail(system_error(code));
        }
    }

    void close() noexcept override { socket_.reset(); }

  private:
    os::FileHandle socket_;
};

class UnixPipeOpener final : public PipeOpener {
  public:
    explicit UnixPipeOpener(std::filesystem::path folder) : folder_(std::move(folder)) {}

    tl::expected<std::unique_ptr<ByteStream>, OpenFailure> open(unsigned index) override {
        const std::filesystem::path path = folder_ / fmt::format("discord-ipc-{}", index);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path needs room for a terminating zero, so a path exactly sizeof sun_path long is
        // refused as well. The zero-initialised address supplies that terminator after the memcpy.
        if (path.native().size() >= sizeof address.sun_path) {
            return skip(Error{fmt::format("socket path too long: {}", path.string()),
                              ErrorKind::invalid_input});
        }
        std::memcpy(address.sun_path, path.c_str(), path.native().size());
        // Non-blocking from the start: a connect never waits for a busy server.
        os::FileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket.is_open()) {
            return skip(system_error(errno));
        }
        // Only EINTR is retried. Any other connect error, including those of a non-blocking
        // socket, skips this index.
        while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) != 0) {
            if (errno != EINTR) {
                return skip(system_error(errno));
            }
        }
        auto owner = ipc::posix::peer_uid(socket.get());
        if (!owner) {
            return skip(std::move(owner.error()));
        }
        // A server run by this effective user or by root (uid 0) is accepted; any other owner is
        // refused as permission_denied.
        if (*owner != ipc::posix::effective_user() && *owner != 0) {
            return skip(Error{std::string(ipc::posix::foreign_server_message),
                              ErrorKind::permission_denied});
        }
        // Sets O_NONBLOCK again through fcntl. This is the only failure returned with the
        // OpenFailure flag set to true.
        const int flags = ::fcntl(socket.get(), F_GETFL);
        if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            return tl::unexpected(OpenFailure{system_error(errno), true});
        }
        return std::make_unique<UnixByteStream>(std::move(socket));
    }

  private:
    static tl::unexpected<OpenFailure> skip(Error error) {
        return tl::unexpected(OpenFailure{std::move(error), false});
    }

    std::filesystem::path folder_;
};

}  // namespace

std::filesystem::path socket_folder() {
    // The first variable that is set and non-empty wins. For example, with XDG_RUNTIME_DIR unset
    // and TMPDIR=/var/tmp, index 0 opens /var/tmp/discord-ipc-0.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        auto value = os::environment_variable(name);
        if (value && !value->empty()) {
            return std::filesystem::path(*value);
        }
    }
    return "/tmp";
}

std::unique_ptr<PipeOpener> unix_pipe_opener(std::filesystem::path folder) {
    return std::make_unique<UnixPipeOpener>(std::move(folder));
}

}  // namespace nurvo::discord::posix

namespace nurvo::discord {

std::unique_ptr<PipeOpener> native_pipe_opener() {
    return posix::unix_pipe_opener(posix::socket_folder());
}

}  // namespace nurvo::discord
