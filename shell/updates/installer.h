#pragma once
// Putting a verified release in place, per platform: everything that can fail before the
// service is stopped happens first (the installer written privately with exclusive create), then
// the before-exit action, then the new program is started and the application asked to end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/support/result.h"
#include "shell/updates/manifest.h"
#include "shell/updates/self_updater.h"

namespace nurvo::updates {

struct InstallPlace {
    // Where the update-relaunch marker lives; a failure after the before-exit action deletes it.
    std::filesystem::path data_dir;
    // Linux: the executable the release replaces; none: this program's own file.
    std::optional<std::filesystem::path> executable;
    // Asks the application to end with a code (0 after a started install, 1 when starting it
    // failed after the service had stopped).
    std::function<void(int)> exit;
};

// Writes the installer, runs `before_exit`, starts it and asks for exit code 0. Returns an error
// only for a failure before `before_exit`; a later failure logs the after-stop error, deletes
// the marker and asks for exit code 1.
UpdaterResult<void> install_release(const Release& release, std::span<const std::uint8_t> bytes,
                                    const BeforeExit& before_exit, const InstallPlace& place);

// The end of every platform's install, once the service is stopped: a failure to put the release
// in place or start it ends the process (logged, marker deleted, code 1) rather than leave it in
// the tray without a recorder; otherwise the application ends with code 0.
void end_after_service_stopped(const Result<void>& placed, const InstallPlace& place);

}  // namespace nurvo::updates
