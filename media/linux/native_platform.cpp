/*
 * Makes a LinuxPlatform as the shared Platform, and passes the shell's UI thread runner to it; a
 * Platform of any other type ignores the lend.
 */
#include "media/native_platform.h"

#include <utility>

#include "media/linux/linux_platform.h"

namespace nurvo::media {

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<LinuxPlatform>();
}

void lend_ui_thread(Platform& platform, UiThreadRunner run) {
    if (auto* linux_platform = dynamic_cast<LinuxPlatform*>(&platform)) {
        linux_platform->set_ui_thread(std::move(run));
    }
}

}  // namespace nurvo::media
