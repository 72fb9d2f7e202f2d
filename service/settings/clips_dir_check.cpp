/*
 * Decides what to do with the clips folder in a settings change. Without a configured folder it
 * checks the platform's default folder and only warns when that can't be used. A configured folder
 * that is unavailable stays in the settings with a warning, since it may come back. A rejected one
 * is removed from the settings, so the default takes over.
 */
#include "service/settings/settings.h"

#include <fmt/format.h>

#include "core/os/file.h"
#include "service/library/clips_folder.h"

namespace nurvo::service::settings {

using Verdict = desktop::FolderCheck::Verdict;

std::optional<std::string> check_clips_dir(const media::Platform& platform,
                                           config::Config& settings) {
    auto& configured = settings.storage.clips_dir;
    if (!configured) {
        const std::filesystem::path folder = platform.default_clips_dir();
        const desktop::FolderCheck check = platform.check_folder(folder);
        if (check.verdict == Verdict::usable) {
            return std::nullopt;
        }
        // The warning names the folder clips actually go to, as resolved with no configured
        // folder.
        return fmt::format("the default clips folder {} can't be used ({}): clips go to {}",
                           os::path_to_utf8(folder), check.reason,
                           os::path_to_utf8(library::resolve_clips_dir(platform, std::nullopt)));
    }
    const desktop::FolderCheck check = platform.check_folder(os::path_from_utf8(*configured));
    switch (check.verdict) {
        case Verdict::usable:
            return std::nullopt;
        // The setting is kept: the warning says clips use the resolved default only until the
        // folder is back.
        case Verdict::unavailable:
            return fmt::format(
                "storage.clips_dir {} is not available now ({}): clips go to {} until it is back",
                *configured, check.reason,
                os::path_to_utf8(library::resolve_clips_dir(platform, std::nullopt)));
        case Verdict::rejected:
            break;
    }
    // Built before the reset, because it prints the configured text that reset() destroys.
    std::string warning =
        fmt::format("storage.clips_dir {} → default ({})", *configured, check.reason);
    configured.reset();
    return warning;
}

}  // namespace nurvo::service::settings
