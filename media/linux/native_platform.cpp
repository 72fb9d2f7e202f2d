#include "media/native_platform.h"

#include "media/linux/linux_platform.h"

namespace nurvo::media {

std::shared_ptr<Platform> make_native_platform() {
    return std::make_shared<LinuxPlatform>();
}

}  // namespace nurvo::media
