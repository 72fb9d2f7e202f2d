/*
 * Always reports no fallback computer name on Windows.
 */
#include "core/os/host_name.h"

namespace nurvo::os {

std::optional<std::string> fallback_computer_name() {
    return std::nullopt;
}

}  // namespace nurvo::os
