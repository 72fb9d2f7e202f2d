#include "core/os/process_id.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace nurvo::os {

std::uint32_t current_process_id() noexcept {
    return static_cast<std::uint32_t>(::getpid());
}

bool process_runs(std::uint32_t process_id) noexcept {
    const auto pid = static_cast<pid_t>(process_id);
    if (pid <= 0) {
        return false;  // 0 and negative ids name process groups, not a process
    }
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    // A process that has ended but was not reaped yet (its parent gone too, and nobody reaping
    // orphans, as in a container) still answers kill: its state in /proc says it has ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ||
           line[name_end + 2] != 'Z';
}

}  // namespace nurvo::os
