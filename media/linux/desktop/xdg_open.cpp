/*
 * Starts xdg-open on a path with stdin from /dev/null and polls for its exit until a deadline. An
 * exit within that time decides success or failure by its status; a child still running at the
 * deadline counts as success and is left to a detached thread to reap. open_file turns a failure
 * into a message.
 */
#include "media/linux/desktop/xdg_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/thread_name.h"
#include "media/desktop/desktop_texts.h"

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace nurvo::xdg {
namespace {

constexpr auto poll_interval = std::chrono::milliseconds(10);

// A child ended by signal 15 reports 143.
int exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    return 128 + WTERMSIG(wait_status);  // as a shell reports a signal
}

// Waits for the child in the background, so that it does not stay a zombie.
void reap_later(pid_t child) {
    std::thread([child] {
        os::set_current_thread_name("nurvo-xdg-open");
        int status = 0;
        // Retries only on EINTR; any other outcome ends the thread.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

tl::expected<void, LaunchFailure> launch_xdg_open(const std::filesystem::path& target,
                                                  std::chrono::milliseconds wait) {
    std::string program = "xdg-open";
    std::string argument = target.native();
    // posix_spawnp takes non-const char pointers, so the strings are local copies that outlive the
    // call.
    std::vector<char*> arguments{program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno.
    const int started =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return tl::unexpected(LaunchFailure{
            std::nullopt, fmt::format("cannot start xdg-open: {}", os::os_error_message(started))});
    }

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        // With WNOHANG, 0 means the child is still running.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            const int code = exit_status_of(status);
            if (code == 0) {
                return {};
            }
            return tl::unexpected(
                LaunchFailure{code, fmt::format("xdg-open exit status {}", code)});
        }
        if (ended < 0 && errno != EINTR) {
            return {};  // someone else reaped it: nothing is known against it
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_later(child);
            return {};
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

Result<void> open_file(const std::filesystem::path& file) {
    auto launched = launch_xdg_open(file);
    if (launched) {
        return {};
    }
    // An exit status means xdg-open ran and failed; without one, it could not be started.
    if (launched.error().exit_status) {
        return fail(desktop::texts::xdg_open_failed(file, *launched.error().exit_status));
    }
    return fail(
        fmt::format("could not open {} ({})", os::path_to_utf8(file), launched.error().message));
}

}  // namespace nurvo::xdg
