#pragma once
// The platform of the system this build runs on.

#include <memory>

#include "media/platform.h"

namespace nurvo::media {

// A new platform object (WindowsPlatform on Windows, the stand-in on Linux).
std::shared_ptr<Platform> make_native_platform();

}  // namespace nurvo::media
