#pragma once
// The system's tray icon: GTK 3's status icon on Linux, a notification-area icon on Windows.

#include <memory>

#include "core/support/result.h"
#include "shell/tray/icon.h"

namespace nurvo::tray {

// On the event-loop thread (GTK started, or the Windows message loop's thread).
Result<std::unique_ptr<TrayIcon>> build_platform_icon(IconSpec spec);

}  // namespace nurvo::tray
