/*
 * Captures the process's standard error through a pipe and logs it. start makes an output pipe and
 * a wake pipe, the constructor starts a reader thread, and Handover objects redirect standard
 * error into the pipe while at least one exists. The destructor closes the wake pipe's write end,
 * so the reader drains what is left, finishes and exits before join returns.
 */
#include "shell/webview/gtk/engine_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/log/log.h"
#include "core/os/thread_name.h"
#include "shell/webview/engine_lines.h"

namespace nurvo::webview::gtk {
namespace {

std::string errno_text() {
    return std::error_code(errno, std::generic_category()).message();
}

struct PipeEnds {
    os::FileHandle read_end;
    os::FileHandle write_end;
};

Result<PipeEnds> open_pipe() {
    std::array<int, 2> ends{};
    // O_CLOEXEC keeps both ends out of child processes, except where dup2 later places the write
    // end on standard error.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return fail("cannot make a pipe: " + errno_text());
    }
    return PipeEnds{os::FileHandle(ends[0]), os::FileHandle(ends[1])};
}

// Reads what `fd` holds now into `lines`; false once it has nothing more to give (its end, or
// an error).
bool read_available(int fd, EngineLines& lines) {
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got > 0) {
        lines.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        return true;
    }
    // EINTR returns true so that the read is retried; end of file, EAGAIN on the nonblocking read
    // end, or any other error ends the loop.
    return got < 0 && errno == EINTR;
}

}  // namespace

Result<std::shared_ptr<EngineOutput>> EngineOutput::start() {
    Result<PipeEnds> output = open_pipe();
    if (!output) {
        return fail(output.error().message);
    }
    Result<PipeEnds> wake = open_pipe();
    if (!wake) {
        return fail(wake.error().message);
    }
    // Drained without waiting once the reader is told to stop.
    if (::fcntl(output->read_end.get(), F_SETFL, O_NONBLOCK) != 0) {
        return fail("cannot set up the pipe: " + errno_text());
    }
    return std::shared_ptr<EngineOutput>(
        new EngineOutput(std::move(output->read_end), std::move(output->write_end),
                         std::move(wake->read_end), std::move(wake->write_end)));
}

EngineOutput::EngineOutput(os::FileHandle read_end, os::FileHandle write_end,
                           os::FileHandle wake_read, os::FileHandle wake_write)
    : read_end_(std::move(read_end)),
      write_end_(std::move(write_end)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {
    // The thread starts last in the constructor, after every handle is in place, because it reads
    // them at once.
    reader_ = std::thread([this] {
        os::set_current_thread_name("nurvo-web-err");
        read_until_stopped();
    });
}

EngineOutput::~EngineOutput() {
    wake_write_.reset();  // the reader sees the wake pipe's end
    // The join comes before the handles are destroyed, because the reader still uses them.
    reader_.join();
}

void EngineOutput::read_until_stopped() const {
    EngineLines lines;
    std::array<pollfd, 2> watched{{{read_end_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
    while (true) {
        // Waits with no timeout, so only data, the wake pipe or an error wakes it.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            NURVO_LOG_WARN("webview", "the web engine's output is no longer read: {}",
                           errno_text());
            // A poll failure other than EINTR ends reading at once, without the final drain or
            // finish.
            return;
        }
        // Any event on the wake pipe, including its hangup after the write end closes, ends the
        // loop.
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLNVAL)) != 0) {
            break;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP)) != 0) {
            while (read_available(read_end_.get(), lines)) {
            }
        }
    }
    // Collects bytes written before the stop; because the read end is nonblocking, this returns
    // once the pipe is empty.
    while (read_available(read_end_.get(), lines)) {
    }
    lines.finish();
}

void EngineOutput::begin_handover() {
    const std::scoped_lock lock(handovers_mutex_);
    // Handovers nest: only the first one saves and redirects standard error, and later ones only
    // count.
    if (handovers_++ > 0) {
        return;
    }
    // The saved copy gets descriptor 3 or above and is close-on-exec; if the redirect fails the
    // copy is dropped, so end_handover has nothing to restore.
    saved_ = os::FileHandle(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    // Processes started while the redirect holds inherit the pipe as their standard error, since
    // dup2 leaves close-on-exec clear on the target.
    if (saved_.is_open() && ::dup2(write_end_.get(), STDERR_FILENO) < 0) {
        saved_.reset();
    }
}

void EngineOutput::end_handover() {
    const std::scoped_lock lock(handovers_mutex_);
    // Only the last end restores the saved standard error and closes the copy.
    if (--handovers_ > 0 || !saved_.is_open()) {
        return;
    }
    ::dup2(saved_.get(), STDERR_FILENO);
    saved_.reset();
}

EngineOutput::Handover::Handover(std::shared_ptr<EngineOutput> output)
    : output_(std::move(output)) {
    // The handover keeps the output alive while it exists; a null output does nothing.
    if (output_) {
        output_->begin_handover();
    }
}

EngineOutput::Handover::~Handover() {
    if (output_) {
        output_->end_handover();
    }
}

EngineOutput::Handover hand_over(const std::shared_ptr<EngineOutput>& output) {
    return EngineOutput::Handover(output);
}

}  // namespace nurvo::webview::gtk
