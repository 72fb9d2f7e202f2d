// The Linux stand-in's install: the release is the `nurvo` executable itself. It is written
// beside the running one (exclusive create, private until complete, flushed), the service is
// stopped, the file is renamed over the executable (the running process keeps its old file) and
// started detached with --after-update; it becomes the primary once this process has ended.
#include "shell/updates/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "shell/updates/logic.h"

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace nurvo::updates {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }
    // Closes now, with the result a delayed write error would show in.
    int close() noexcept { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

std::string errno_text() {
    return os::os_error_message(errno);
}

// A name no other update uses: the executable's name, then a random suffix.
std::filesystem::path temporary_beside(const std::filesystem::path& executable) {
    std::random_device random;
    const auto suffix = (std::uint64_t{random()} << 32U) | random();
    auto name = executable.filename().string() + fmt::format(".update-{:016x}", suffix);
    return executable.parent_path() / name;
}

// The new executable, complete and flushed, at `target` (created here, never an existing file).
Result<void> write_new(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (fd.get() < 0) {
        return fail(errno_text());
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return fail(errno_text());
        }
        written += static_cast<std::size_t>(done);
    }
    if (::fsync(fd.get()) != 0 || ::fchmod(fd.get(), 0755) != 0 || fd.close() != 0) {
        return fail(errno_text());
    }
    return {};
}

// Starts `executable --after-update` in a session of its own with its standard streams on
// /dev/null; it is not waited for.
Result<void> start_detached(const std::filesystem::path& executable) {
    std::string program = executable.string();
    std::string flag = "--after-update";
    std::vector<char*> arguments{program.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int started =
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return fail(fmt::format("cannot start {}: {}", program, os::os_error_message(started)));
    }
    return {};
}

}  // namespace

UpdaterResult<void> install_release(const Release& release, std::span<const std::uint8_t> bytes,
                                    const BeforeExit& before_exit, const InstallPlace& place) {
    const std::optional<std::filesystem::path> executable =
        place.executable ? place.executable : os::executable_path();
    if (!executable) {
        return tl::unexpected(
            UpdaterError{UpdaterErrorKind::other, "cannot find this program's own file"});
    }
    const std::filesystem::path fresh = temporary_beside(*executable);
    if (auto written = write_new(fresh, bytes); !written) {
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        return tl::unexpected(
            UpdaterError{UpdaterErrorKind::other,
                         fmt::format("cannot write the update next to {}: {}",
                                     os::path_to_utf8(*executable), written.error().message)});
    }
    NURVO_LOG_INFO(log_target, "updates: {} written beside {}", release.version,
                   os::path_to_utf8(*executable));
    if (before_exit) {
        before_exit();
    }
    // From here on the service is stopped: a failure ends the process rather than leave it in
    // the tray without a recorder.
    Result<void> placed;
    if (::rename(fresh.c_str(), executable->c_str()) != 0) {
        placed =
            fail(fmt::format("cannot replace {}: {}", os::path_to_utf8(*executable), errno_text()));
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
    } else {
        placed = start_detached(*executable);
    }
    end_after_service_stopped(placed, place);
    return {};
}

}  // namespace nurvo::updates
