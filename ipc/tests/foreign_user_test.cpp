// Another user on the same machine, played by a child process switched to the user "nobody"
// (65534). Needs root to switch; skipped otherwise.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "ipc/posix/socket_place.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"
#include "ipc/server.h"
#include "ipc/testing/example_handler.h"

namespace nurvo::ipc::posix {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::TempDir;
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// What the child reports through its exit code.
enum Outcome : int {
    refused_at_connect = 10,
    closed_without_answer = 11,
    answered = 12,
    setup_failed = 13,
};

// Runs `body` in a child process as the user nobody and returns its exit code. The child uses
// only plain system calls: this process has other threads.
template <class Body>
int run_as_nobody(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups are dropped first and the user id last: once the user id is nobody, the process
        // may no longer change its groups.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
            ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0) {
            ::_exit(setup_failed);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal yields -1, which matches no Outcome.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and a copy limit one below sun_path's size keep the path NUL-terminated;
    // a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// As nobody: connect to `path`, send a ping and see what comes back.
int foreign_ping(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A failure here, such as lacking search permission on the folder, is the refusal the first
    // test expects.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return refused_at_connect;
    }
    const char request[] = "{\"cmd\":\"ping\"}\n";
    (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char answer[64];
    // MSG_NOSIGNAL on the send keeps a closed peer from ending the child with SIGPIPE; any byte
    // received counts as an answer, while 0 (closed) or an error does not.
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    return got > 0 ? answered : closed_without_answer;
}

class ForeignUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to play another user";
        }
    }

    // A server with a handler that counts its calls.
    IpcServer serve_at(const SocketPlace& place) {
        auto endpoint = listen_at(place);
        EXPECT_TRUE(endpoint.has_value()) << endpoint.error().message;
        // The handler keeps its own copy of the counter, so counting does not depend on the
        // fixture's lifetime.
        auto counter = calls;
        auto inner = testing::example_handler();
        auto server = serve_endpoint(
            "nurvo-test", std::move(*endpoint),
            std::make_shared<const RequestHandler>([counter, inner](Request request) {
                counter->fetch_add(1);
                return (*inner)(std::move(request));
            }));
        EXPECT_TRUE(server.has_value());
        return std::move(*server);
    }

    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    TempDir dir;
};

TEST_F(ForeignUserTest, ClientOfAnotherUserCannotReachThePrivateFolder) {
    const fs::path folder = dir / "nurvo";
    // A 0700 folder owned by root: nobody cannot search it, so even connect must fail.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    auto place = socket_place(folder, "nurvo-test", *user_id_text());
    ASSERT_TRUE(place.has_value());
    IpcServer server = serve_at(*place);

    const sockaddr_un address = address_of(place->socket);
    EXPECT_EQ(run_as_nobody([&] { return foreign_ping(address); }), refused_at_connect);
    EXPECT_EQ(calls->load(), 0);
}

TEST_F(ForeignUserTest, ServerClosesAConnectionFromAnotherUserUnread) {
    // Folder and socket opened to everybody, so only the server's own peer check stands
    // between the other user and the handler.
    const fs::path folder = dir / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, so chmod is what makes the folder open to everybody.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    auto place = socket_place(folder, "nurvo-test", *user_id_text());
    ASSERT_TRUE(place.has_value());
    IpcServer server = serve_at(*place);
    // Opened after the server made it, so permissions allow the connection and it reaches the
    // server's peer check.
    ASSERT_EQ(::chmod(place->socket.c_str(), 0666), 0);

    const sockaddr_un address = address_of(place->socket);
    EXPECT_EQ(run_as_nobody([&] { return foreign_ping(address); }), closed_without_answer);
    // A handler count of 0 shows the connection was dropped before any request reached the
    // handler.
    EXPECT_EQ(calls->load(), 0);

    // Our own user is still served.
    auto stream = connect_at(place->socket, std::chrono::steady_clock::now() + 2s);
    // Connecting as ourselves still succeeds, so the refusal above depends on the user, not on a
    // broken server.
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
}

TEST_F(ForeignUserTest, ClientRefusesAServerOfAnotherUserBeforeWriting) {
    const fs::path folder = dir / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const fs::path socket_path = folder / "nurvo-test-0.sock";
    const sockaddr_un address = address_of(socket_path);

    // ready tells the parent that the foreign socket is listening; report carries the count of
    // bytes the child received back to the parent.
    int ready[2] = {-1, -1};
    int report[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    // The other user's server: counts the bytes it receives and reports them.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
            ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0) {
            ::_exit(setup_failed);
        }
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            ::_exit(setup_failed);
        }
        (void)::write(ready[1], "r", 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        long received = 0;
        char buffer[256];
        ssize_t got = 0;
        // Counts every byte until the client's side ends, so a client that wrote before its owner
        // check would show a nonzero count.
        while ((got = ::recv(peer, buffer, sizeof buffer, 0)) > 0) {
            received += got;
        }
        (void)::write(report[1], &received, sizeof received);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char byte = 0;
    // Blocks until the child has bound and is listening, so connect_at cannot find the path
    // missing.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    auto stream = connect_at(socket_path, std::chrono::steady_clock::now() + 2s);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().message, "the pipe belongs to another user");
    EXPECT_EQ(stream.error().kind, ErrorKind::permission_denied);

    long received = -1;
    // This read returns only after the child's receive loop has seen the connection end.
    ASSERT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    // Zero bytes: the client refused the server before writing its request.
    EXPECT_EQ(received, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    ::close(report[0]);
}

}  // namespace
}  // namespace nurvo::ipc::posix
