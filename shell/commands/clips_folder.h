#pragma once
// The pages' clips-folder check, shared by opening the folder, the settings and the folder
// picker, and the open_clips_folder command.

#include <filesystem>
#include <functional>
#include <string_view>

#include "media/platform.h"
#include "shell/commands/answer.h"

namespace nurvo::service::library {
class ClipLibrary;
}

namespace nurvo::commands {

inline constexpr std::string_view refused_folder_text = "This folder can't hold your clips: {}";

// Success when the platform finds `folder` usable; else "This folder can't hold your clips: "
// and the platform's reason.
Result<void> check_clips_folder(const media::Platform& platform,
                                const std::filesystem::path& folder);
// The same on a platform object of its own, made for the check and dropped after it.
Result<void> check_clips_folder(const std::filesystem::path& folder);

struct FolderOpening {
    std::function<Result<void>(const std::filesystem::path&)> check;  // none: check_clips_folder
    std::function<Result<void>(const std::filesystem::path&)> open;   // none: system::open_folder
};

// The clips folder in effect, checked, created when missing and shown in the file manager:
// null; the check's refusal (nothing is created or started); or the file manager's failure.
Answer open_clips_folder(const service::library::ClipLibrary& clips,
                         const FolderOpening& opening = {});

}  // namespace nurvo::commands
