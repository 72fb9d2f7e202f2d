/*
 * Implements the worker's operating-system calls on POSIX with raw file descriptors: writes and
 * reads loop over EINTR, and standard output is watched with poll so that a reader that has gone
 * is noticed even while the worker waits for input. end_on_request blocks the end signals in the
 * calling thread and has a detached thread take them with sigwait, then run the callback and exit
 * with 128 plus the signal number.
 */
#include "export/os/worker_os.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/os/thread_name.h"

namespace nurvo::exporter::os {

void lower_process_priority() noexcept {
    (void)setpriority(PRIO_PROCESS, 0, 10);  // best effort
}

bool write_standard_output(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero, or an error other than EINTR (such as EPIPE once SIGPIPE is ignored), counts as a
        // reader that has gone.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// Standard output's reader has gone: a pipe's write end reports an error or a hang-up.
bool output_gone(short events) noexcept {
    return (events & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

InputRead read_standard_input(std::span<std::uint8_t> buffer) noexcept {
    // Standard output is polled with no requested events: poll still reports POLLERR and POLLHUP
    // on it, which mark its reader gone.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return {InputEvent::failed};
        }
        if (output_gone(fds[1].revents)) {
            return {InputEvent::output_closed};
        }
        // A negative fd makes poll skip the entry, so an invalid standard output does not wake the
        // loop again.
        if ((fds[1].revents & POLLNVAL) != 0) {
            fds[1].fd = -1;  // no standard output to watch
        }
        // Only standard output woke poll; go back to waiting for input.
        if (fds[0].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {InputEvent::failed};
        }
        if (got == 0) {
            return {InputEvent::end};
        }
        return {InputEvent::data, static_cast<std::size_t>(got)};
    }
}

bool wait_until_output_closed() noexcept {
    pollfd output{STDOUT_FILENO, 0, 0};
    for (;;) {
        const int ready = ::poll(&output, 1, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (output.revents & POLLNVAL) != 0) {
            return false;
        }
        if (output_gone(output.revents)) {
            return true;
        }
    }
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) {
        return false;
    }
    // Device and inode together name one file, so hard links and paths through symlinks (stat
    // follows them) compare equal.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void end_on_request(std::function<void()> before_end) {
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE, which write_standard_output
    // reports as false instead of the process dying.
    sigset_t requests;
    sigemptyset(&requests);
    sigaddset(&requests, SIGTERM);
    sigaddset(&requests, SIGINT);
    sigaddset(&requests, SIGHUP);
    // Threads started from here on (the control thread, the decoders' and encoders') inherit it.
    ::pthread_sigmask(SIG_BLOCK, &requests, nullptr);
    // sigwait takes the pending signal without a handler, so before_end runs on an ordinary
    // thread; the status follows the shell's convention, e.g. SIGTERM (15) gives 143.
    std::thread([requests, before_end = std::move(before_end)] {
        ::nurvo::os::set_current_thread_name("export-signals");
        int signal = 0;
        // A nonzero result is a failed wait; it waits again.
        while (::sigwait(&requests, &signal) != 0) {
        }
        before_end();
        ::_exit(128 + signal);
    }).detach();
}

void end_process(int status) noexcept {
    ::_exit(status);
}

}  // namespace nurvo::exporter::os
