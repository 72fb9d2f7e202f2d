#include "core/os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/os/native_file.h"
#include "core/os/posix/last_error.h"

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace nurvo::os {

struct ChildProcess::State {
    pid_t pid = -1;
    std::mutex mutex;  // held while signalling and while reaping
    bool reaped = false;
    int exit_code = -1;
};

namespace {

// Blocks SIGPIPE on the calling thread for a scope; a SIGPIPE that the scope's writes raised
// is taken from the thread's pending set before the old mask comes back.
class NoSigpipe {
  public:
    NoSigpipe() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_only_, &old_);
    }
    ~NoSigpipe() {
        if (raised_ && !was_pending_) {
            const timespec none{};
            while (::sigtimedwait(&pipe_only_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

    void raised() noexcept { raised_ = true; }

  private:
    sigset_t pipe_only_{};
    sigset_t old_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

Result<std::size_t> PipeReader::read(std::span<char> buffer) {
    return native::read_some(handle_, buffer);
}

Result<std::size_t> PipeWriter::write_some(std::span<const char> bytes) {
    NoSigpipe guard;
    for (;;) {
        const ssize_t wrote = ::write(handle_.get(), bytes.data(), bytes.size());
        if (wrote >= 0) {
            return static_cast<std::size_t>(wrote);
        }
        if (errno == EINTR) {
            continue;
        }
        const int code = errno;
        if (code == EPIPE) {
            guard.raised();
        }
        return fail(error_from_errno(code));
    }
}

// Both ends close on exec: a child started by any thread meanwhile inherits neither; the spawn
// gives the child its own ends as its standard input and output only.
Result<ChildProcess::Pipe> ChildProcess::make_pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(last_error());
    }
    return Pipe{FileHandle(ends[0]), FileHandle(ends[1])};
}

Result<ChildProcess::StatePointer> ChildProcess::spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments,
                                                       const FileHandle& input,
                                                       const FileHandle& output) {
    std::string name = program.native();
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv{name.data()};
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so these two (and the null device) are all the
    // child keeps of ours.
    ::posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with default signal handling: SIGPIPE ignored or blocked here must not
    // carry over.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &pipe_only);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int started =
        ::posix_spawn(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return fail(error_from_errno(started));
    }
    StatePointer state(new State());
    state->pid = pid;
    return state;
}

void ChildProcess::StateDeleter::operator()(State* state) const noexcept {
    delete state;
}

Result<void> ChildProcess::end(Ending ending) {
    const std::lock_guard lock(state_->mutex);
    if (state_->reaped) {
        return {};
    }
    // Not reaped yet, so the id is still this child's (a zombie keeps it).
    const int number = ending == Ending::asked ? SIGTERM : SIGKILL;
    if (::kill(state_->pid, number) != 0 && errno != ESRCH) {
        return fail(last_error());
    }
    return {};
}

Result<int> ChildProcess::wait() {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->reaped) {
            return state_->exit_code;
        }
    }
    // Wait for the end without reaping, so that a terminate meanwhile still signals our child.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return fail(last_error());
        }
    }
    const std::lock_guard lock(state_->mutex);
    if (state_->reaped) {
        return state_->exit_code;
    }
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(last_error());
        }
    }
    state_->reaped = true;
    state_->exit_code = exit_code_of(status);
    return state_->exit_code;
}

std::uint32_t ChildProcess::id() const noexcept {
    return state_ ? static_cast<std::uint32_t>(state_->pid) : 0;
}

}  // namespace nurvo::os
