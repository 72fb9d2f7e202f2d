/*
 * Gives the fixed platform name of this build, Linux on x86-64.
 */
#include "shell/updates/manifest.h"

namespace nurvo::updates {

std::string_view this_platform() noexcept {
    return "linux-x86_64";
}

}  // namespace nurvo::updates
