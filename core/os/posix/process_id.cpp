#include "core/os/process_id.h"

#include <unistd.h>

namespace nurvo::os {

std::uint32_t current_process_id() noexcept {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace nurvo::os
