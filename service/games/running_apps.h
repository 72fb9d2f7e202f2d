#pragma once
// The running programs the settings page offers as games: the desktop's titled top-level
// windows by title, one per executable where neighbours share it.

#include <vector>

#include "core/records/records.h"
#include "media/desktop/desktop_types.h"
#include "media/platform.h"

namespace nurvo::service::games {

// The windows of `snapshot` without excluded executables and blank titles, stably sorted by
// their Unicode lower-cased titles (byte-wise), each dropped whose executable key equals the
// one kept just before it.
std::vector<records::WindowInfo> running_apps(const desktop::WindowSnapshot& snapshot);

// The same of the platform's window snapshot now.
std::vector<records::WindowInfo> running_apps(const media::Platform& platform);

}  // namespace nurvo::service::games
