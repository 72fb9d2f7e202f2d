/*
 * Checks the clips folder through the platform and opens it with the file manager. The open
 * command runs the check first and opens only on success, and FolderOpening can replace either
 * step.
 */
#include "shell/commands/clips_folder.h"

#include <fmt/format.h>

#include "media/native_platform.h"
#include "service/library/clip_library.h"
#include "shell/system/open_folder.h"

namespace nurvo::commands {

Result<void> check_clips_folder(const media::Platform& platform,
                                const std::filesystem::path& folder) {
    const desktop::FolderCheck check = platform.check_folder(folder);
    if (check.verdict == desktop::FolderCheck::Verdict::usable) {
        return {};
    }
    // fmt::runtime skips compile-time checking of the stored format string; its single {} takes
    // the platform's reason.
    return fail(fmt::format(fmt::runtime(refused_folder_text), check.reason));
}

Result<void> check_clips_folder(const std::filesystem::path& folder) {
    // The check does not depend on a platform object's state: a fresh one serves any thread.
    const std::shared_ptr<media::Platform> platform = media::make_native_platform();
    return check_clips_folder(*platform, folder);
}

Answer open_clips_folder(const service::library::ClipLibrary& clips, const FolderOpening& opening) {
    const std::filesystem::path folder = clips.clips_dir();
    // An empty check or open function in the opening falls back to the real one. A failed check
    // returns here, before anything is opened.
    const Result<void> usable = opening.check ? opening.check(folder) : check_clips_folder(folder);
    if (!usable) {
        return fail(usable.error().message);
    }
    const Result<void> opened = opening.open ? opening.open(folder) : system::open_folder(folder);
    if (!opened) {
        return fail(opened.error().message);
    }
    return std::string(json_null);
}

}  // namespace nurvo::commands
