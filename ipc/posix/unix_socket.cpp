/*
 * Implements the Unix-socket transport. listen_at claims a lock file, binds a fresh socket that
 * passes sender credentials, and returns a UnixListener with a UnixWaker. connect_at reaches that
 * socket and checks which user runs the server. Accepted connections become UnixStreams that read
 * through receive_from_this_user, so each chunk is checked against this process's effective user;
 * client streams read with plain recv. Descriptor owns raw descriptors, so every early return
 * closes them.
 */
#include "ipc/posix/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "core/os/file.h"
#include "ipc/posix/peer_uid.h"
#include "ipc/posix/user_id.h"
#include "ipc/server.h"

namespace nurvo::ipc::posix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ENOENT and ECONNREFUSED both map to not_found, so a missing socket file and a leftover file
// nobody listens on look alike to a client; EAGAIN from a full backlog becomes busy.
ErrorKind kind_of(int code) {
    switch (code) {
        case ENOENT:
        case ECONNREFUSED:
            return ErrorKind::not_found;
        case EACCES:
        case EPERM:
            return ErrorKind::permission_denied;
        case EAGAIN:
            return ErrorKind::busy;
        case EPIPE:
        case ECONNRESET:
            return ErrorKind::unexpected_eof;
        default:
            return ErrorKind::other;
    }
}

tl::unexpected<Error> os_failure(int code) {
    return fail(os::os_error_message(code), kind_of(code));
}

// Prefixes the system's message with `what`, as in "cannot lock <path>: " followed by that
// message; the kind still comes from the code alone.
tl::unexpected<Error> os_failure(std::string_view what, int code) {
    return fail(fmt::format("{}: {}", what, os::os_error_message(code)), kind_of(code));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    // Self-assignment is skipped because reset would close the descriptor it is about to keep; the
    // source is left at -1, so only one owner closes it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// The address starts zeroed and at most sizeof(sun_path) - 1 bytes are copied, so the byte after
// the path stays zero.
sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(),
                std::min(path.native().size(), sizeof(address.sun_path) - 1));
    return address;
}

class UnixListener final : public Listener {
  public:
    // Keeping `lock` open holds the flock taken in listen_at for as long as this listener lives.
    UnixListener(Descriptor socket, Descriptor lock, std::filesystem::path socket_path) noexcept
        : socket_(std::move(socket)),
          lock_(std::move(lock)),
          socket_path_(std::move(socket_path)) {}

    // The body runs before the members are destroyed, so the file is unlinked while lock_ still
    // holds the lock.
    ~UnixListener() override {
        // Still holding the lock: the socket file is ours to remove.
        ::unlink(socket_path_.c_str());
    }

    Result<std::unique_ptr<Stream>> accept() override {
        // The Descriptor closes the accepted socket on any early return; SOCK_CLOEXEC keeps it out
        // of child processes.
        Descriptor peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0) {
            const int code = errno;
            // These are not failures. A null stream means no connection this time, and the
            // server's accept loop simply accepts again.
            if (code == EINTR || code == EAGAIN || code == ECONNABORTED) {
                return nullptr;
            }
            return os_failure(code);
        }
        // The peer's user is checked on what it sends (UnixStream::Sender::this_user).
        return std::make_unique<UnixStream>(peer.release(), UnixStream::Sender::this_user);
    }

  private:
    Descriptor socket_;
    Descriptor lock_;
    std::filesystem::path socket_path_;
};

// Wakes the accept thread by connecting to its socket, as any client would. The connections
// stay open until the waker goes, which is when the server's stop returns.
class UnixWaker final : public Waker {
  public:
    explicit UnixWaker(std::filesystem::path path) noexcept : path_(std::move(path)) {}

    // Each call leaves one more pending connection, and the accept it satisfies returns on a
    // thread that then sees stop set.
    void wake() noexcept override {
        Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const sockaddr_un address = address_of(path_);
        // Never waits: with the queue full the next attempt tries again.
        if (socket.get() >= 0 &&
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                0) {
            // wake is noexcept, so a failed push_back is swallowed. The Descriptor then closes the
            // socket, and stop's loop wakes again.
            try {
                connections_.push_back(std::move(socket));
            } catch (...) {
            }
        }
    }

  private:
    std::filesystem::path path_;
    std::vector<Descriptor> connections_;
};

}  // namespace

UnixStream::~UnixStream() {
    close();
}

Result<std::size_t> UnixStream::read(std::span<char> into, Deadline deadline) {
    for (;;) {
        if (deadline) {
            // Rounds up, so 2.3 ms left polls for 3 ms. Truncating 0.4 ms to 0 would report a
            // timeout while time remains.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            pollfd watched{fd_, POLLIN, 0};
            const int ready =
                left.count() > 0 ? ::poll(&watched, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // This is also reached when the deadline has already passed: no poll is made.
            if (ready == 0) {
                return fail(std::string(read_timed_out_message), ErrorKind::timed_out);
            }
        }
        if (sender_ == Sender::this_user) {
            return receive_from_this_user(into);
        }
        // No credential check is made here, because connect_at already vetted this stream's
        // server; 0 means the peer closed its end.
        const ssize_t got = ::recv(fd_, into.data(), into.size(), 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        // A reset or closed peer is reported as end of stream (0 bytes), not as an error.
        if (code == ECONNRESET || code == EPIPE) {
            return 0;
        }
        return os_failure(code);
    }
}

Result<std::size_t> UnixStream::receive_from_this_user(std::span<char> into) {
    for (;;) {
        iovec data{into.data(), into.size()};
        // The buffer holds exactly one SCM_CREDENTIALS message, aligned for the CMSG_* macros that
        // walk it.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
        if (got < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (code == ECONNRESET || code == EPIPE) {
                return 0;
            }
            return os_failure(code);
        }
        // End of stream carries no credentials, so it returns before the check.
        if (got == 0) {
            return 0;
        }
        // Every received chunk carries its sender's credentials (SO_PASSCRED).
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        // Only the first control message is examined. A chunk that lacks it, has another type, or
        // is too short for a ucred is refused rather than returned.
        if (header == nullptr || header->cmsg_level != SOL_SOCKET ||
            header->cmsg_type != SCM_CREDENTIALS || header->cmsg_len < CMSG_LEN(sizeof(ucred))) {
            NURVO_LOG_WARN(log_target, "ipc: refused a connection: no sender credentials");
            return fail("the sender's credentials are missing", ErrorKind::permission_denied);
        }
        ucred sender{};
        // The credentials are copied rather than cast, since CMSG_DATA need not be aligned for
        // ucred.
        std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
        // Root's bytes are refused too unless this process runs as root, unlike the server check
        // in connect_at.
        if (sender.uid != effective_user()) {
            NURVO_LOG_WARN(log_target, "ipc: refused a connection from user {}", sender.uid);
            return fail(fmt::format("refused bytes from user {}", sender.uid),
                        ErrorKind::permission_denied);
        }
        return static_cast<std::size_t>(got);
    }
}

Result<void> UnixStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. Partial sends
        // loop: with 10 bytes and 4 sent, the next send gets the remaining 6.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_failure(errno);
        }
        // Without this check, a zero-byte send would loop forever without progress.
        if (sent == 0) {
            return fail(std::string(write_zero_message), ErrorKind::other);
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

void UnixStream::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        // Reset to -1 so that the destructor, or a second call, does not close a number the
        // process may have reused.
        fd_ = -1;
    }
}

// The peer then reads end of stream, while this side can still read the answer.
void UnixStream::shutdown_write() noexcept {
    ::shutdown(fd_, SHUT_WR);
}

Result<Endpoint> listen_at(const SocketPlace& place) {
    // O_NOFOLLOW refuses a lock path that is a symbolic link; a created file is readable and
    // writable by its owner only.
    Descriptor lock(
        ::open(place.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (lock.get() < 0) {
        return os_failure(fmt::format("cannot open {}", place.lock.string()), errno);
    }
    // LOCK_NB fails at once with EWOULDBLOCK when another process holds the lock; the lock lasts
    // as long as this descriptor does.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            return fail(fmt::format("another process already serves {}", place.socket.string()),
                        ErrorKind::permission_denied);
        }
        return os_failure(fmt::format("cannot lock {}", place.lock.string()), code);
    }
    // Whoever held the lock before is gone; a socket file left behind is stale.
    if (::unlink(place.socket.c_str()) != 0 && errno != ENOENT) {
        return os_failure(fmt::format("cannot remove the stale socket {}", place.socket.string()),
                          errno);
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return os_failure(errno);
    }
    // Accepted connections inherit it: each read tells who sent the bytes.
    const int pass_credentials = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &pass_credentials,
                     sizeof pass_credentials) != 0) {
        return os_failure(errno);
    }
    const sockaddr_un address = address_of(place.socket);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return os_failure(fmt::format("cannot bind {}", place.socket.string()), errno);
    }
    // Restricting the file to its owner before listen keeps other users from connecting. On
    // failure the bound file is removed, and the descriptors close on return.
    if (::chmod(place.socket.c_str(), S_IRUSR | S_IWUSR) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
        const int code = errno;
        ::unlink(place.socket.c_str());
        return os_failure(code);
    }
    Endpoint endpoint;
    endpoint.listener =
        std::make_unique<UnixListener>(std::move(socket), std::move(lock), place.socket);
    endpoint.waker = std::make_unique<UnixWaker>(place.socket);
    return endpoint;
}

Result<std::unique_ptr<UnixStream>> connect_at(const std::filesystem::path& path,
                                               Clock::time_point busy_deadline) {
    // Non-blocking during connect, so a full backlog gives EAGAIN at once instead of a wait with
    // no deadline.
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return os_failure(errno);
    }
    const sockaddr_un address = address_of(path);
    for (;;) {
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0) {
            break;
        }
        const int code = errno;
        if (code == EINTR) {
            continue;
        }
        if (code != EAGAIN) {
            return os_failure(code);
        }
        // Every queued connection slot is taken: the server is busy.
        const auto now = Clock::now();
        if (now >= busy_deadline) {
            // Past the deadline, the EAGAIN is returned, which kind_of reports as busy.
            return os_failure(code);
        }
        // Sleeps at most 10 ms per try: with 25 ms left it sleeps 10, 10, then 5.
        std::this_thread::sleep_for(std::min<Clock::duration>(busy_deadline - now, 10ms));
    }
    // Blocking from here on (the socket has no other status flag).
    if (::fcntl(socket.get(), F_SETFL, 0) != 0) {
        return os_failure(errno);
    }
    // The server's user is read from the connected socket before any byte is sent.
    auto uid = peer_uid(socket.get());
    if (!uid) {
        return fail(std::move(uid.error()));
    }
    // Root is accepted as well as this user. The stream keeps Sender::anybody, since its server is
    // checked here.
    if (*uid != effective_user() && *uid != 0) {
        return fail(std::string(foreign_server_message), ErrorKind::permission_denied);
    }
    return std::make_unique<UnixStream>(socket.release());
}

}  // namespace nurvo::ipc::posix
