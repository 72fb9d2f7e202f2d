#include "core/os/process_id.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace nurvo::os {

std::uint32_t current_process_id() noexcept {
    return static_cast<std::uint32_t>(::getpid());
}

bool process_runs(std::uint32_t process_id) noexcept {
    const auto pid = static_cast<pid_t>(process_id);
    if (pid <= 0) {
        return false;  // 0 and negative ids name process groups, not a process
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace nurvo::os
