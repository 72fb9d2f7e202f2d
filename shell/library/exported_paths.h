#pragma once
// The page commands on files exports wrote: copy to the clipboard, show in the file manager and
// drag out of the window. Each acts only on a path Grants records as exported and still valid.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/platform.h"
#include "media/window_handle.h"
#include "shell/app.h"
#include "shell/grants/grants.h"

namespace nurvo::library_commands {

inline constexpr std::string_view shell_log_target = "Nurvo::library";

// The shell calls, shared with the crash reports' copy and reveal; they block until the
// platform's shell call has finished.
Result<void> copy_path_blocking(const media::Platform& platform, const std::filesystem::path& file);
Result<void> reveal_path_blocking(const media::Platform& platform,
                                  const std::filesystem::path& file);

// On the loop's thread: drags `file` out of `owner` until it is dropped or cancelled; a failure
// is logged as "drag of {} failed: {}", the page is not told.
void drag_out(const media::Platform& platform, std::optional<media::WindowHandle> owner,
              const std::filesystem::path& file);

// The commands: "null" or the failure text.
Result<std::string> copy_exported(const media::Platform& platform, const grants::Grants& grants,
                                  std::string_view path);
Result<std::string> reveal_exported(const media::Platform& platform, const grants::Grants& grants,
                                    std::string_view path);
// Checks the path and posts the drag to the loop; answers at once, without waiting for it.
Result<std::string> drag_exported(app::App& app, std::shared_ptr<const media::Platform> platform,
                                  const grants::Grants& grants,
                                  std::optional<media::WindowHandle> owner, std::string_view path);

}  // namespace nurvo::library_commands
