#include "media/native_platform.h"

#include "media/win/windows_platform.h"

namespace nurvo::media {

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<WindowsPlatform>();
}

}  // namespace nurvo::media
