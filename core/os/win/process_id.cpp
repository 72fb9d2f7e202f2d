/*
 * Gets this process's ID and tells whether a process with a given ID is still alive.
 */
#include "core/os/process_id.h"

#include <windows.h>

namespace nurvo::os {

std::uint32_t current_process_id() noexcept {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

bool process_runs(std::uint32_t process_id) noexcept {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) {
        // A process that exists but refuses the open counts as running; any other open failure
        // means it is not running.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A zero-length wait times out while the process still runs and succeeds once it has exited.
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

}  // namespace nurvo::os
