// The Linux transport: the private folder, the socket's place, the first-instance lock, stale
// sockets, busy servers and signals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "ipc/client.h"
#include "ipc/line_reader.h"
#include "ipc/posix/socket_place.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"
#include "ipc/server.h"
#include "ipc/testing/example_handler.h"

// Passed to posix_spawn so that the peer runs with this process's environment.
extern char** environ;

namespace nurvo::ipc::posix {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::TempDir;
using testing::example_handler;
using testing::pong_line;

namespace fs = std::filesystem;

constexpr std::string_view ping = "{\"cmd\":\"ping\"}";

// Sets XDG_RUNTIME_DIR, or unsets it when given nullptr, for one scope. The destructor always
// unsets it and does not restore an earlier value.
class RuntimeVariable {
  public:
    explicit RuntimeVariable(const char* value) {
        if (value != nullptr) {
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~RuntimeVariable() { ::unsetenv("XDG_RUNTIME_DIR"); }
    RuntimeVariable(const RuntimeVariable&) = delete;
    RuntimeVariable& operator=(const RuntimeVariable&) = delete;
};

// lstat reports a symbolic link's own mode rather than its target's. The mask keeps the permission
// bits and the setuid, setgid and sticky bits. When lstat fails, the test is marked failed and 0
// is returned from the zeroed struct.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// find only works out <XDG_RUNTIME_DIR>/nurvo, while create makes that folder with mode 0700.
TEST(RuntimeFolder, IsCreatedPrivateUnderTheRuntimeDirectory) {
    TempDir runtime;
    RuntimeVariable variable(runtime.path().c_str());
    // The client only names the folder; it never makes one.
    auto found = runtime_folder(FolderUse::find);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, runtime.path() / "nurvo");
    EXPECT_FALSE(fs::exists(*found));

    auto folder = runtime_folder(FolderUse::create);
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(*folder, runtime.path() / "nurvo");
    EXPECT_EQ(mode_of(*folder), 0700u);

    // A folder that lost its privacy is refused by the server.
    ASSERT_EQ(::chmod(folder->c_str(), 0755), 0);
    auto refused = runtime_folder(FolderUse::create);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ErrorKind::permission_denied);
}

// An unset, empty or relative XDG_RUNTIME_DIR all lead to /tmp/nurvo-<effective uid>. create
// really makes that folder in /tmp.
TEST(RuntimeFolder, FallsBackToTmpWithoutAnAbsoluteRuntimeDirectory) {
    const fs::path expected = "/tmp/nurvo-" + std::to_string(::geteuid());
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        RuntimeVariable variable(value);
        auto folder = runtime_folder(FolderUse::create);
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        EXPECT_EQ(*folder, expected);
    }
}

// Builds one example of each kind the check refuses, plus one folder it accepts. The message names
// the folder and the reason.
TEST(RuntimeFolder, RefusesAFolderThatIsNotPrivate) {
    TempDir dir;
    const fs::path open_folder = dir / "open";
    ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
    const fs::path group_folder = dir / "group";
    ASSERT_EQ(::mkdir(group_folder.c_str(), 0700), 0);
    // chmod after mkdir sets the exact mode 0710, which a umask could otherwise strip from the
    // mode given to mkdir.
    ASSERT_EQ(::chmod(group_folder.c_str(), 0710), 0);
    const fs::path private_folder = dir / "private";
    ASSERT_EQ(::mkdir(private_folder.c_str(), 0700), 0);
    const fs::path link = dir / "link";
    // The link points at the accepted private folder, so it is refused for being a link: the check
    // does not follow links.
    ASSERT_EQ(::symlink(private_folder.c_str(), link.c_str()), 0);
    const fs::path file = dir / "file";
    nurvo::testing::write_file(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    EXPECT_TRUE(check_private_folder(private_folder).has_value());
    const std::pair<fs::path, std::string> cases[] = {
        {open_folder, "other users have access to it (mode 0755; it must be 0700)"},
        {group_folder, "other users have access to it (mode 0710; it must be 0700)"},
        {link, "it is a link, not a folder"},
        {file, "it is not a folder"},
    };
    for (const auto& [refused, fault] : cases) {
        auto checked = check_private_folder(refused);
        ASSERT_FALSE(checked.has_value()) << refused;
        EXPECT_EQ(checked.error().message,
                  "the folder " + refused.string() + " is not private to this user: " + fault);
    }
    // Only root can give a folder to another owner, so this case runs only as root.
    if (::geteuid() == 0) {
        // A folder squatted by another user (here: made over to nobody).
        const fs::path squatted = dir / "squatted";
        ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);
        ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
        auto checked = check_private_folder(squatted);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, "the folder " + squatted.string() +
                                               " is not private to this user: it belongs to user "
                                               "65534, not to this user (0)");
    }
}

TEST(SocketPlace, NamesTheSocketAndItsLock) {
    auto place = socket_place("/run/user/1000/nurvo", "nurvo-dev", "1000");
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->socket, "/run/user/1000/nurvo/nurvo-dev-1000.sock");
    EXPECT_EQ(place->lock, "/run/user/1000/nurvo/nurvo-dev-1000.lock");

    const std::string refused[] = {"a/b", "../x", std::string("a\0b", 3), std::string(100, 'n')};
    for (const auto& base : refused) {
        auto bad = socket_place("/run/user/1000/nurvo", base, "1000");
        ASSERT_FALSE(bad.has_value()) << base;
        EXPECT_EQ(bad.error().kind, ErrorKind::invalid_input);
    }
}

// Each test gets a fresh TempDir holding a 0700 "nurvo" folder, and the socket place for base
// "nurvo-test" and the current user.
class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = dir_ / "nurvo";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        auto made = socket_place(folder_, "nurvo-test", *user_id_text());
        ASSERT_TRUE(made.has_value());
        place_ = *made;
    }

    // Listens at the fixture's place and serves with the example handler. On failure it records
    // the test failure and returns an empty IpcServer, so the caller can go on to its own checks.
    IpcServer serve_here() {
        auto endpoint = listen_at(place_);
        EXPECT_TRUE(endpoint.has_value()) << endpoint.error().message;
        if (!endpoint) {
            return {};
        }
        auto server = serve_endpoint("nurvo-test", std::move(*endpoint), example_handler());
        EXPECT_TRUE(server.has_value());
        return server ? std::move(*server) : IpcServer();
    }

    // One connection with a 2 s deadline and one line exchanged. A connect error is passed on as
    // the result's error.
    Result<std::string> ping_here() {
        auto stream = connect_at(place_.socket, std::chrono::steady_clock::now() + 2s);
        if (!stream) {
            return fail(std::move(stream.error()));
        }
        return exchange_line(**stream, ping, std::nullopt);
    }

    TempDir dir_;
    fs::path folder_;
    SocketPlace place_;
};

// The inner block ends the server's life before the final check. symlink_status looks at the
// directory entry itself, so any leftover file would be seen.
TEST_F(SocketTest, TheSocketIsPrivateAndGoesWithTheServer) {
    {
        IpcServer server = serve_here();
        // mode_of already masks the type bits; & 0777 also drops the special bits, leaving only
        // the permissions to compare.
        EXPECT_EQ(mode_of(place_.socket) & 0777, 0600u);
        auto answer = ping_here();
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(*answer, pong_line);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(place_.socket)));
}

// The request has no line feed and the write side is shut. The server must take the end of the
// stream as the end of the line and still answer.
TEST_F(SocketTest, AHalfClosedRequestIsAnswered) {
    IpcServer server = serve_here();
    auto stream = connect_at(place_.socket, std::chrono::steady_clock::now() + 2s);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*stream)->write_all(ping).has_value());
    (*stream)->shutdown_write();
    LineReader reader(**stream);
    std::string line;
    ASSERT_TRUE(reader.read_line(line, SIZE_MAX, std::nullopt).has_value());
    EXPECT_EQ(line, std::string(pong_line) + "\n");
}

// Each client closes before its 900 000-byte echo can be sent.
TEST_F(SocketTest, AClientLeavingBeforeItsAnswerRaisesNoSignal) {
    IpcServer server = serve_here();
    // A large answer to a client already gone: the server's sends fail; with SIGPIPE left at
    // its default this process would die here.
    const std::string big =
        "{\"cmd\":\"open_url\",\"url\":\"" + std::string(900'000, 'x') + "\"}\n";
    // Five rounds make the failing sends happen again and again. The ping that follows shows the
    // server is still serving.
    for (int i = 0; i < 5; ++i) {
        auto stream = connect_at(place_.socket, std::chrono::steady_clock::now() + 2s);
        ASSERT_TRUE(stream.has_value());
        ASSERT_TRUE((*stream)->write_all(big).has_value());
        (*stream)->close();
    }
    auto answer = ping_here();
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
}

// A listener at `socket` with the smallest backlog that never accepts by itself, its queue
// filled with connections it holds: every further connect finds the server busy. Every
// descriptor closes with it, also when an assertion ends the test early.
class FullBacklogListener {
  public:
    // Binds and listens with backlog 0, then makes non-blocking connects that succeed until the
    // queue is full. When a connect is refused, full_ is set only if at least one connection is
    // already queued. At most 100 connects are tried. Any setup failure returns with full_ false,
    // which the tests assert against.
    explicit FullBacklogListener(const fs::path& socket)
        : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        address_.sun_family = AF_UNIX;
        // Copying at most size-1 bytes leaves the last byte of the zeroed address as the
        // terminator.
        std::strncpy(address_.sun_path, socket.c_str(), sizeof address_.sun_path - 1);
        if (listener_ < 0 || ::bind(listener_, as_address(), sizeof address_) != 0 ||
            ::listen(listener_, 0) != 0) {
            return;
        }
        for (int i = 0; i < 100 && !full_; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                return;
            }
            if (::connect(fd, as_address(), sizeof address_) == 0) {
                queued_.push_back(fd);
            } else {
                ::close(fd);
                // A refusal with nothing queued leaves full_ false, so the loop tries again.
                full_ = !queued_.empty();
            }
        }
    }
    // Queued client descriptors close first, then the listener.
    ~FullBacklogListener() {
        for (const int fd : queued_) {
            ::close(fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    // Listening, with connections queued until a further one was refused.
    bool full() const { return full_; }

    // Takes one connection off the queue (and drops it), so that one more fits.
    void accept_one() const {
        // The queue is full when this is called, so accept returns at once with one of the held
        // connections.
        const int taken = ::accept(listener_, nullptr, nullptr);
        if (taken >= 0) {
            ::close(taken);
        }
    }

  private:
    sockaddr* as_address() { return reinterpret_cast<sockaddr*>(&address_); }

    int listener_;
    sockaddr_un address_{};
    std::vector<int> queued_;
    bool full_ = false;
};

// Nobody accepts within the first 300 ms, so connect_at ends with busy. The thread then frees one
// slot after 200 ms, well inside the second 2 s deadline. That connect succeeds only if connect_at
// keeps retrying while the server is busy.
TEST_F(SocketTest, WaitsForABusyServerThenGivesUp) {
    const FullBacklogListener listener(place_.socket);
    ASSERT_TRUE(listener.full());

    auto stream = connect_at(place_.socket, std::chrono::steady_clock::now() + 300ms);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, ErrorKind::busy) << stream.error().message;

    // Once the server takes a connection off the queue, a waiting client gets through.
    std::thread accepter([&] {
        std::this_thread::sleep_for(200ms);
        listener.accept_one();
    });
    auto later = connect_at(place_.socket, std::chrono::steady_clock::now() + 2s);
    accepter.join();
    EXPECT_TRUE(later.has_value()) << later.error().message;
}

// request_line finds the socket through XDG_RUNTIME_DIR and the base name alone. Against a
// listener that never frees a slot, it must wait at least busy_wait_limit before it reports busy.
TEST(BusyServer, RequestLineGivesTheBusyErrorAfterTwoSeconds) {
    TempDir runtime;
    RuntimeVariable variable(runtime.path().c_str());
    auto folder = runtime_folder(FolderUse::create);
    ASSERT_TRUE(folder.has_value());
    auto place = socket_place(*folder, "nurvo-busy", *user_id_text());
    ASSERT_TRUE(place.has_value());
    const FullBacklogListener listener(place->socket);
    ASSERT_TRUE(listener.full());
    const auto started = std::chrono::steady_clock::now();
    auto answer = request_line("nurvo-busy", ping);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ErrorKind::busy) << answer.error().message;
    EXPECT_GE(took, busy_wait_limit);  // it did wait for a free slot
}

// Runs ipc_test_peer serving `base` in `folder`; returns its process id once it is ready.
pid_t start_peer(const fs::path& folder, const std::string& base) {
    // The pipe carries the peer's stdout. Both ends are close-on-exec, so the child keeps only the
    // duplicated stdout.
    int out[2] = {-1, -1};
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // IPC_TEST_PEER is a path the build defines for the test peer program.
    std::string program = IPC_TEST_PEER;
    std::string mode = "serve";
    std::string folder_text = folder.string();
    std::string base_text = base;
    // argv needs mutable char*. The strings live until the function returns, which is after
    // posix_spawn has copied them.
    char* args[] = {program.data(), mode.data(), folder_text.data(), base_text.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[6] = {};
    // A single read is expected to deliver all of "ready\n". The peer writes it once it serves, so
    // a connect made after this point finds the server.
    EXPECT_EQ(::read(out[0], ready, sizeof ready), 6);
    EXPECT_EQ(std::string(ready, 6), "ready\n");
    ::close(out[0]);
    return pid;
}

// While the peer serves, our listen is refused with permission_denied. SIGKILL gives the peer no
// chance to remove its socket. The socket is then stale: a connect gets not_found, and a new
// server takes the place over.
TEST_F(SocketTest, AnotherProcessServingRefusesUsAndItsStaleSocketIsReclaimed) {
    const pid_t peer = start_peer(folder_, "nurvo-test");
    ASSERT_GT(peer, 0);
    auto answer = ping_here();
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);

    auto second = listen_at(place_);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, ErrorKind::permission_denied);
    EXPECT_EQ(second.error().message, "another process already serves " + place_.socket.string());

    ASSERT_EQ(::kill(peer, SIGKILL), 0);
    int status = 0;
    // Reaping the peer makes sure it has fully exited before the stale socket is examined.
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    // The dead server's socket file is left behind, and nobody answers on it.
    ASSERT_TRUE(fs::exists(fs::symlink_status(place_.socket)));
    auto dead = ping_here();
    ASSERT_FALSE(dead.has_value());
    EXPECT_EQ(dead.error().kind, ErrorKind::not_found) << dead.error().message;

    IpcServer server = serve_here();
    answer = ping_here();
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);
}

}  // namespace
}  // namespace nurvo::ipc::posix
