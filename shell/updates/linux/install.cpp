// The Linux stand-in's install: the release is an archive of every program of the build. They
// are written beside the running ones as one set (program_set.h), the service is stopped, the
// set is renamed over the old one (running processes keep their old files) and the recorder is
// started detached with --after-update; it becomes the primary once this process has ended.
#include "shell/updates/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "shell/updates/linux/program_set.h"
#include "shell/updates/linux/release_archive.h"
#include "shell/updates/logic.h"

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace nurvo::updates {
namespace {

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
    const auto refused = [&](std::string reason) {
        return tl::unexpected(UpdaterError{UpdaterErrorKind::other, std::move(reason)});
    };
    Result<std::vector<ReleaseProgram>> programs = read_release_archive(bytes);
    if (!programs) {
        return refused(std::move(programs.error().message));
    }
    Result<ProgramSet> staged =
        ProgramSet::stage(executable->parent_path(), *programs, system_set_files());
    if (!staged) {
        return refused(std::move(staged.error().message));
    }
    NURVO_LOG_INFO(log_target, "updates: {} written beside {}", release.version,
                   os::path_to_utf8(*executable));
    if (before_exit) {
        before_exit();
    }
    // From here on the service is stopped: a failure ends the process rather than leave it in
    // the tray without a recorder.
    Result<void> placed = staged->replace();
    if (placed) {
        placed = start_detached(*executable);
    }
    end_after_service_stopped(placed, place);
    return {};
}

}  // namespace nurvo::updates
