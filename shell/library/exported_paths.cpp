/*
 * Page commands on exported files. Each checks the page's path with grants.check_exported, and
 * only the path that check returns reaches the platform. Copy and reveal call the platform within
 * the command and turn its result into "null" or the failure text through answered. Drag is posted
 * to the app loop and answered at once; drag_out only logs its failure.
 */
#include "shell/library/exported_paths.h"

#include <utility>

#include "core/log/log.h"
#include "core/os/file.h"
#include "shell/runtime/blocking_pool.h"

namespace nurvo::library_commands {
namespace {

constexpr std::string_view null_answer = "null";

// Turns a finished shell call into the command's answer: the error's message as the failure, else
// the text null.
Result<std::string> answered(const Result<void>& done) {
    if (!done) {
        return fail(done.error().message);
    }
    return std::string(null_answer);
}

}  // namespace

Result<void> copy_path_blocking(const media::Platform& platform,
                                const std::filesystem::path& file) {
    // Passed as a one-element list, since the clipboard call takes several files, as copy_command
    // does.
    return platform.copy_file_to_clipboard({file});
}

Result<void> reveal_path_blocking(const media::Platform& platform,
                                  const std::filesystem::path& file) {
    return platform.reveal_in_folder(file);
}

void drag_out(const media::Platform& platform, std::optional<media::WindowHandle> owner,
              const std::filesystem::path& file) {
    const Result<void> dragged = platform.drag_file(owner, file);
    if (!dragged) {
        NURVO_LOG_WARN(shell_log_target, "drag of {} failed: {}", os::path_to_utf8(file),
                       dragged.error().message);
    }
}

Result<std::string> copy_exported(const media::Platform& platform, const grants::Grants& grants,
                                  std::string_view path) {
    // A refused path returns the grant's own error unchanged, and the platform is never called.
    Result<std::filesystem::path> file = grants.check_exported(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    return answered(copy_path_blocking(platform, *file));
}

Result<std::string> reveal_exported(const media::Platform& platform, const grants::Grants& grants,
                                    std::string_view path) {
    Result<std::filesystem::path> file = grants.check_exported(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    return answered(reveal_path_blocking(platform, *file));
}

Result<std::string> drag_exported(app::App& app, std::shared_ptr<const media::Platform> platform,
                                  const grants::Grants& grants,
                                  std::optional<media::WindowHandle> owner, std::string_view path) {
    Result<std::filesystem::path> file = grants.check_exported(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    // The platform is held by shared_ptr and the checked file is moved into the task, so both stay
    // alive until the loop runs the drag after this command has returned.
    const bool posted = app.post([platform = std::move(platform), owner, file = std::move(*file)] {
        drag_out(*platform, owner, file);
    });
    // When the loop no longer takes tasks, the page gets the shutting-down text and no drag
    // starts.
    if (!posted) {
        return fail(std::string(runtime::shutting_down_text));
    }
    return std::string(null_answer);
}

}  // namespace nurvo::library_commands
