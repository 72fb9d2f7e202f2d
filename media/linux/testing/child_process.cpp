/*
 * Starts a test program with posix_spawnp, connecting its standard input, standard output and an
 * optional report descriptor to pipes or /dev/null, and keeps the parent's pipe ends. Lines come
 * from those pipes through per-descriptor buffers under a deadline; stop, also run by the
 * destructor and move assignment, signals and reaps the child and closes every descriptor.
 */
#include "media/linux/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace nurvo::testing {
namespace {

// Resetting to -1 makes a second call, such as stop after close_stdin, do nothing.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Any variable named in changes is dropped here and added back below unless its value is
        // none; an entry without '=' uses its whole text as the name.
        const std::string name = text.substr(0, text.find('='));
        if (!changes.contains(name)) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& arguments,
                                         const SpawnOptions& options) {
    ChildProcess child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    // Pipes are close-on-exec so the child keeps only the dup2 copies; if pipe2 fails the stream
    // falls back to /dev/null rather than failing the spawn.
    if (options.pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        child.stdin_fd_ = in_pipe[1];
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        child.stdout_fd_ = out_pipe[0];
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // If pipe2 fails the child gets nothing at that number and report_fd_ stays -1, so
    // read_report_line returns none at once.
    if (options.report_fd && ::pipe2(report_pipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, report_pipe[1], *options.report_fd);
        child.report_fd_ = report_pipe[0];
    }

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers stay valid through posix_spawnp because arguments and environment outlive
        // the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_with(options.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const int error =
        ::posix_spawnp(&child.pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the child's ends here lets the child's exit close the last writer of stdout, so
    // reads see end of file, and lets close_stdin give the child end of input.
    for (int fd : {in_pipe[0], out_pipe[1], report_pipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The parent ends already stored in child are closed by its destructor when it is dropped
    // here.
    if (error != 0) {
        child.pid_ = -1;
        return fail(fmt::format("cannot start {}: {}", arguments.front(), std::strerror(error)));
    }
    return child;
}

// The source is left at -1 everywhere, so its destructor stops nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      report_fd_(std::exchange(other.report_fd_, -1)),
      stdout_buffer_(std::move(other.stdout_buffer_)),
      report_buffer_(std::move(other.report_buffer_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends the child this object already holds before taking the other's.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        report_fd_ = std::exchange(other.report_fd_, -1);
        stdout_buffer_ = std::move(other.stdout_buffer_);
        report_buffer_ = std::move(other.report_buffer_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
}

std::optional<std::string> ChildProcess::read_line_from(int fd, std::string& buffer,
                                                        std::chrono::milliseconds timeout) {
    // The deadline covers the whole line across several reads, not each poll.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Text after the first line break stays in buffer, so one read can answer several calls.
        if (const std::size_t end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fd < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd waiting{fd, POLLIN, 0};
        // A timed-out or interrupted poll loops back, and the deadline check then ends the wait.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // Zero means the writing end closed; an unfinished line left in buffer is not returned.
        if (got <= 0) {
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    return read_line_from(stdout_fd_, stdout_buffer_, timeout);
}

std::optional<std::string> ChildProcess::read_report_line(std::chrono::milliseconds timeout) {
    return read_line_from(report_fd_, report_buffer_, timeout);
}

bool ChildProcess::write_line(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    // A short write counts as failure; nothing is retried.
    return stdin_fd_ >= 0 &&
           ::write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::close_stdin() {
    close_fd(stdin_fd_);
}

bool ChildProcess::running() {
    // waitpid returns the pid after reaping an ended child, or -1 on error; either clears pid_, so
    // stop later sends no signal.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = -1;  // ended and reaped
    }
    return pid_ > 0;
}

void ChildProcess::stop(int signal) {
    // Closing stdin first lets a child that reads its input end on its own too.
    close_fd(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Checks every 5 ms for up to two seconds, then SIGKILL and a blocking wait reap it.
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    // The read ends close only after the child is gone.
    close_fd(stdout_fd_);
    close_fd(report_fd_);
}

}  // namespace nurvo::testing
