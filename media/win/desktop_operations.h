#pragma once
// The desktop operations behind the Platform's file commands. Each but drag_file runs on a
// shell-call thread of its own (WindowsPlatform starts it) and sets up its own single-threaded
// COM apartment there.

#include <shobjidl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "media/platform.h"
#include "media/window_handle.h"

namespace nurvo::desktop {

Result<void> recycle(const std::filesystem::path& file);
Result<void> open(const std::filesystem::path& file);
Result<void> reveal(const std::filesystem::path& file);
Result<void> copy_files(const std::vector<std::filesystem::path>& files);
// `title` ends with a terminating zero.
Result<std::vector<std::filesystem::path>> open_dialog(std::optional<media::WindowHandle> owner,
                                                       media::PickKind kind,
                                                       const std::wstring& title);
// `title` and `suggested_file_name` end with a terminating zero; the dialog opens in the folder
// it remembers from the user's last save, else in `folder` (the system's choice when empty).
Result<std::optional<std::filesystem::path>> save_dialog(std::optional<media::WindowHandle> owner,
                                                         const std::wstring& title,
                                                         const std::wstring& suggested_file_name,
                                                         const std::filesystem::path& folder);
// The file-system path of a shell item; none when it has none or any call fails.
std::optional<std::filesystem::path> shell_item_path(IShellItem& item);
// Runs on the caller's (user interface) thread.
Result<void> drag_file(std::optional<media::WindowHandle> owner, const std::filesystem::path& file);

}  // namespace nurvo::desktop
