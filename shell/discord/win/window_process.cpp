#include "shell/discord/win/window_process.h"

#include <windows.h>

namespace nurvo::discord::win {

std::uint32_t window_process_id(std::int64_t window) noexcept {
    DWORD process = 0;
    // Fails, leaving 0, for a window that is gone.
    ::GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)),
                               &process);
    return static_cast<std::uint32_t>(process);
}

}  // namespace nurvo::discord::win
