#pragma once
// The platform of the system this build runs on.

#include <memory>

#include "media/platform.h"
#include "media/ui_thread.h"

namespace nurvo::media {

// A new platform object (WindowsPlatform on Windows, the stand-in on Linux).
std::shared_ptr<Platform> make_native_platform();

// Lends a platform made by make_native_platform the window loop's thread, before the platform
// is shared with other threads. Linux runs its dialogs and drag there (without it they fail with
// "needs the application window"); Windows needs no such thread and ignores it.
void lend_ui_thread(Platform& platform, UiThreadRunner run);

}  // namespace nurvo::media
