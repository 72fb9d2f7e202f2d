/*
 * Picks the clips folder in effect. Each candidate goes through the platform's check_folder, and
 * only a usable verdict is accepted: first the configured folder, then the default one.
 */
#include "service/library/clips_folder.h"

#include "core/os/file.h"

namespace nurvo::service::library {

namespace {

bool usable(const media::Platform& platform, const std::filesystem::path& folder) {
    return platform.check_folder(folder).verdict == desktop::FolderCheck::Verdict::usable;
}

}  // namespace

std::filesystem::path resolve_clips_dir(const media::Platform& platform,
                                        const std::optional<std::string>& configured) {
    if (configured) {
        std::filesystem::path folder = os::path_from_utf8(*configured);
        if (usable(platform, folder)) {
            return folder;
        }
    }
    std::filesystem::path default_folder = platform.default_clips_dir();
    if (usable(platform, default_folder)) {
        return default_folder;
    }
    // Reached when the configured folder is absent or fails the check and so does the default.
    return platform.data_dir() / "Clips";
}

}  // namespace nurvo::service::library
