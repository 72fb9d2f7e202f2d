/*
 * Ends the process once an install has passed the service's stop: a failed placement is logged and
 * its relaunch marker removed, then the exit callback, if set, gets 0 or 1.
 */
#include "shell/updates/installer.h"

#include <tuple>

#include "core/log/log.h"
#include "core/os/file.h"
#include "shell/updates/logic.h"

namespace nurvo::updates {

void end_after_service_stopped(const Result<void>& placed, const InstallPlace& place) {
    if (!placed) {
        NURVO_LOG_ERROR(log_target, "updates: install failed after the service stopped: {}",
                        placed.error().message);
        std::ignore = os::remove_file(place.data_dir / relaunch_marker);
    }
    if (place.exit) {
        place.exit(placed ? 0 : 1);
    }
}

}  // namespace nurvo::updates
