/*
 * On Windows a WindowsPlatform is made, and lending the UI thread does nothing.
 */
#include "media/native_platform.h"

#include "media/win/windows_platform.h"

namespace nurvo::media {

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<WindowsPlatform>();
}

void lend_ui_thread(Platform&, UiThreadRunner) {}

}  // namespace nurvo::media
