#include "shell/clip_server/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "core/os/thread_name.h"

namespace nurvo::media_serving {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno as it stands, so it must be called before anything else can change errno.
std::string errno_text(std::string_view what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// getrandom may fill fewer bytes than asked, so the loop adds up what each call gave until all 16
// are set, retrying on EINTR; each byte then becomes two lowercase hex digits, 32 characters in
// all.
Result<std::string> random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno_text("cannot make the address secret"));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string token;
    for (const unsigned char byte : bytes) {
        token += fmt::format("{:02x}", byte);
    }
    return token;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE, and a send blocked past the socket's send timeout (set at
// accept) also returns an error, so false comes back.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Waits up to `deadline` for bytes; false at the deadline or when the socket failed.
bool wait_readable(int fd, Clock::time_point deadline) {
    // The time left is recomputed on each pass, so an EINTR cannot stretch the deadline; each poll
    // waits at most 60 s, which keeps the timeout within an int. A remainder under one millisecond
    // truncates to 0 and counts as expired. A hang-up or error also makes poll report the socket
    // ready; the caller's recv then sees it.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

class LoopbackListener::Impl {
  public:
    // One accepted socket and the thread serving it. fd and slot are set before the thread starts
    // and not changed after; finish closes the fd only after the join, so the descriptor number
    // cannot be reused while the thread still uses it.
    struct Connection {
        int fd = -1;
        std::size_t slot = 0;
        std::thread thread;
        // Set by the connection's thread as its last step; reap reads it to know that joining will
        // not block.
        std::atomic<bool> done{false};
        // Under the mutex: whether a head of it showed the secret, and whether it was shut to
        // make room before it did.
        bool proven = false;
        bool evicted = false;
    };

    explicit Impl(ListenerOptions options) : options_(std::move(options)) {}

    // Also covers an Impl whose open failed halfway: stop closes whichever descriptors open had
    // made, and no accept thread is joinable then.
    ~Impl() { stop(); }

    // The secret is made before the socket, so no connection is accepted without one. The port is
    // read back with getsockname because binding port 0 lets the system choose it, and the accept
    // thread starts only after the wake pipe exists, since it polls the pipe's read end. On
    // failure the descriptors already opened stay in the members for stop to close.
    Result<void> open() {
        auto token = random_token();
        if (!token) {
            return fail(token.error());
        }
        settings_.token = *token;
        settings_.origin = options_.origin;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            return fail(errno_text("cannot open a socket"));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return fail(errno_text("cannot bind 127.0.0.1"));
        }
        if (::listen(listener_, 128) != 0) {
            return fail(errno_text("cannot listen on 127.0.0.1"));
        }
        socklen_t length = sizeof address;
        if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return fail(errno_text("cannot read the listening port"));
        }
        settings_.port = ntohs(address.sin_port);
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            return fail(errno_text("cannot open a pipe"));
        }
        accepter_ = std::thread([this] { accept_loop(); });
        NURVO_LOG_INFO(media_log_target, "media listener on 127.0.0.1:{}", settings_.port);
        return {};
    }

    void stop() {
        // Only the first call goes on, whether from the destructor or earlier; later ones return
        // at once.
        if (stopped_.exchange(true)) {
            return;
        }
        // One byte on the wake pipe makes the accept thread's poll return and leave its loop. The
        // write end is -1 only when open failed before making the pipe, and then no accept thread
        // runs.
        if (wake_[1] >= 0) {
            std::ignore = ::write(wake_[1], "x", 1);
        }
        if (accepter_.joinable()) {
            accepter_.join();
        }
        // Closed only after the join, so the accept thread never polls a closed or reused
        // descriptor.
        for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        std::list<Connection> left;
        {
            // shutdown wakes each thread blocked in poll or recv on its socket, so it leaves
            // serve_connection. splice moves the elements without invalidating the threads'
            // references, and the joins happen outside the mutex, which a connection thread may
            // still need in prove.
            const std::lock_guard lock(mutex_);
            for (Connection& connection : connections_) {
                ::shutdown(connection.fd, SHUT_RDWR);
            }
            left.splice(left.end(), connections_);
        }
        for (Connection& connection : left) {
            finish(connection);
        }
    }

    const ListenerSettings& settings() const noexcept { return settings_; }

  private:
    // Joins before closing, so the descriptor stays valid for the thread until it ends.
    static void finish(Connection& connection) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
        ::close(connection.fd);
    }

    // Joins the connections that ended; the caller holds the mutex.
    void reap() {
        // Only connections whose done flag is set are joined, so the caller holds the lock only
        // for joins that return at once.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done.load()) {
                finish(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Each accepted socket is admitted under the mutex: ended connections are reaped first, so
    // they neither count toward the unproven limit nor keep a slot. A wake-pipe event ends the
    // loop even when a connection is waiting too.
    void accept_loop() {
        os::set_current_thread_name("nurvo-media");
        for (;;) {
            pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                NURVO_LOG_WARN(media_log_target, "media listener: {}", errno_text("poll"));
                return;
            }
            if (entries[1].revents != 0) {
                return;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;  // the peer left first, or descriptors ran out for a moment
            }
            const std::lock_guard lock(mutex_);
            reap();
            if (!make_room_for_unproven()) {
                ::close(fd);
                continue;
            }
            // Each connection's thread carries the lowest free slot number in its name; an
            // evicted connection keeps its slot until its thread has ended.
            std::vector<bool> used(connections_.size() + 2, false);
            for (const Connection& connection : connections_) {
                if (connection.slot < used.size()) {
                    used[connection.slot] = true;
                }
            }
            // At most connections_.size() slots are taken, so one of 1 to size+1 is free and the
            // search stays inside `used`. With slots 1, 2 and 3 taken, `used` has 5 entries and
            // slot 4 is chosen. Slot 0 is never given.
            std::size_t slot = 1;
            while (used[slot]) {
                ++slot;
            }
            timeval send_limit{};
            // A send blocked longer than the idle time, in whole seconds plus one, fails: with the
            // default 30,000 ms it may block 31 s before send_all returns false.
            send_limit.tv_sec = static_cast<time_t>(
                std::chrono::duration_cast<std::chrono::seconds>(options_.idle_timeout).count() +
                1);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
            // An answer's head and body leave at once, never held back for an acknowledgement.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // The thread captures this list element by reference, which stays valid while later
            // connections are added and others erased; fd and slot are filled in before the thread
            // starts.
            Connection& connection = connections_.emplace_back();
            connection.fd = fd;
            connection.slot = slot;
            connection.thread = std::thread([this, &connection] {
                os::set_current_thread_name(fmt::format("nurvo-media-{}", connection.slot));
                serve_connection(connection);
                ::shutdown(connection.fd, SHUT_RDWR);
                // Set last, after the shutdown, so reap only joins a thread that has nothing left
                // to do and then closes its fd.
                connection.done = true;
            });
        }
    }

    // Keeps fewer than max_unproven connections without the secret, shutting the oldest; false
    // when none may be kept at all. The caller holds the mutex.
    bool make_room_for_unproven() {
        // Evicted connections are skipped, since their threads are already ending. The first
        // unproven one met is the oldest because connections are appended in accept order.
        // Example: with max_unproven 16 and 16 unproven kept, the oldest is shut and the new one
        // makes 16 again.
        std::size_t unproven = 0;
        Connection* oldest = nullptr;
        for (Connection& connection : connections_) {
            if (!connection.proven && !connection.evicted) {
                ++unproven;
                oldest = oldest != nullptr ? oldest : &connection;
            }
        }
        // With a limit of 0 no connection may start unproven, so every new socket is closed at
        // once.
        if (options_.max_unproven == 0) {
            return false;
        }
        if (unproven >= options_.max_unproven) {
            // Here unproven >= max_unproven >= 1, so at least one connection was counted and
            // oldest is set.
            oldest->evicted = true;
            ::shutdown(oldest->fd, SHUT_RDWR);  // its thread sees the end and leaves
        }
        return true;
    }

    // Counts `connection` as the window's once its head shows the secret; false when it was
    // evicted meanwhile or the window's connections are all taken.
    bool prove(Connection& connection) {
        // Counting and setting the flag under one lock means two connections proving at once
        // cannot both take the last place. A connection already proven passes at once, so its
        // later requests never count it twice.
        const std::lock_guard lock(mutex_);
        if (connection.proven) {
            return true;
        }
        if (connection.evicted) {
            return false;
        }
        const auto proven =
            static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                   [](const Connection& c) { return c.proven; }));
        // Example: with max_connections 16 and 16 proven, a 17th connection that shows the secret
        // gets false, and its thread returns without sending an answer.
        if (proven >= options_.max_connections) {
            return false;
        }
        connection.proven = true;
        return true;
    }

    // Reads into `received` until it holds a whole head, answers it, then erases only that head,
    // so bytes of a following request already read stay for the next pass. The loop ends, closing
    // the connection, on a timeout, a closed or failed socket, a too-large head, a refused place
    // for a connection showing the secret, a failed send or an answer that does not keep the
    // connection alive.
    void serve_connection(Connection& connection) {
        const int fd = connection.fd;
        std::string received;
        // One body buffer per connection, handed from answer to answer: fresh pages for every
        // 4 MiB range cost more than the read itself, and freed ones stay in the allocator.
        std::vector<std::uint8_t> spare;
        bool first = true;
        char chunk[16 * 1024];
        for (;;) {
            // The first request's head must come within the head time (the short one for a
            // connection of any local program); later ones may wait the idle time for their
            // first byte, then have the head time for the rest.
            bool started = first || !received.empty();
            // With the default options the first head gets min(10,000 ms, 2,000 ms) = 2,000 ms,
            // and each later one 10,000 ms once its first byte has come.
            const auto head_timeout =
                first ? std::min(options_.head_timeout, options_.unproven_head_timeout)
                      : options_.head_timeout;
            Clock::time_point deadline =
                Clock::now() + (started ? head_timeout : options_.idle_timeout);
            // Bytes left over from the previous request may already hold a whole head, and then no
            // read happens.
            std::size_t length = head_length(received);
            while (length == 0) {
                // Checked before each read, so the buffer can exceed max_request_head by up to one
                // 16 KiB chunk before the 431 is sent.
                if (received.size() > max_request_head) {
                    send_answer(fd, head_too_large(settings_));
                    return;
                }
                if (!wait_readable(fd, deadline)) {
                    return;
                }
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    return;
                }
                // The idle wait ends with a new request's first byte; from then its head must be
                // complete within head_timeout.
                if (!started) {
                    started = true;
                    deadline = Clock::now() + options_.head_timeout;
                }
                received.append(chunk, static_cast<std::size_t>(got));
                length = head_length(received);
            }
            first = false;
            const std::string_view head = std::string_view(received).substr(0, length);
            // A head without the secret is answered (and its connection closed) as before; one
            // with it needs a place among the window's connections.
            if (shows_secret(head, settings_) && !prove(connection)) {
                return;
            }
            // `spare` holds the previous answer's body; answer_request hands it on to serve so its
            // capacity is reused.
            ListenerAnswer answer =
                answer_request(head, settings_, options_.serve, std::move(spare));
            log_request(head, answer);
            if (!send_answer(fd, answer)) {
                return;
            }
            const bool rest_sent =
                send_rest(answer, options_.serve, [fd](std::span<const std::uint8_t> bytes) {
                    return send_all(fd,
                                    {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
                });
            if (!rest_sent || !answer.keep_alive) {
                return;
            }
            // After send_rest the body holds the last piece sent; its buffer becomes the next
            // request's storage.
            spare = std::move(answer.response.body);
            received.erase(0, length);
        }
    }

    // Sends the head, then the body unless it is a HEAD answer or empty; for a streamed answer
    // this body is only the first piece, the rest following through send_rest.
    static bool send_answer(int fd, const ListenerAnswer& answer) {
        const std::string head = response_head(answer);
        if (!send_all(fd, head)) {
            return false;
        }
        if (answer.send_body && !answer.response.body.empty()) {
            const auto& body = answer.response.body;
            return send_all(fd, {reinterpret_cast<const char*>(body.data()), body.size()});
        }
        return true;
    }

    // The request line without the secret, the range asked and the status given.
    void log_request(std::string_view head, const ListenerAnswer& answer) const {
        // Returns before any work when debug lines are off, since this parses the head a second
        // time.
        if (!log::would_log(log::Level::debug)) {
            return;
        }
        std::string line(head.substr(0, head.find("\r\n")));
        // The first occurrence of the secret in the request line is replaced before logging.
        if (const std::size_t at = line.find(settings_.token); at != std::string::npos) {
            line.replace(at, settings_.token.size(), "…");
        }
        std::string range = "-";
        // A head that does not parse logs "-" as its range.
        if (const auto parsed = parse_request_head(head)) {
            range = first_header(parsed->headers, "range").value_or("-");
        }
        NURVO_LOG_DEBUG(media_log_target, "media listener: {} range {} -> {}", line, range,
                        answer.response.status);
    }

    ListenerOptions options_;
    ListenerSettings settings_;
    // The listening socket; closed by stop only after the accept thread has joined.
    int listener_ = -1;
    // The wake pipe: the accept thread polls [0], and stop writes one byte into [1].
    int wake_[2] = {-1, -1};
    std::thread accepter_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    // In accept order, guarded by mutex_.
    std::list<Connection> connections_;
};

LoopbackListener::LoopbackListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackListener::~LoopbackListener() = default;

Result<std::unique_ptr<LoopbackListener>> LoopbackListener::start(ListenerOptions options) {
    auto impl = std::make_unique<Impl>(std::move(options));
    // On failure the Impl is destroyed on return, and its destructor's stop closes what open had
    // opened; only a fully opened listener is returned.
    if (auto opened = impl->open(); !opened) {
        return fail(opened.error());
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(impl)));
}

std::uint16_t LoopbackListener::port() const noexcept {
    return impl_->settings().port;
}

std::string LoopbackListener::origin() const {
    return fmt::format("http://127.0.0.1:{}", port());
}

std::string LoopbackListener::clip_base() const {
    return fmt::format("{}/{}/clip/", origin(), token());
}

const std::string& LoopbackListener::token() const noexcept {
    return impl_->settings().token;
}

}  // namespace nurvo::media_serving
