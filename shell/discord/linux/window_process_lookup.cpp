#include <memory>

#include "media/linux/x11/shared_display.h"
#include "media/linux/x11/window_system.h"
#include "shell/discord/window_process.h"

namespace nurvo::discord {

WindowProcessLookup window_process_lookup() {
    // One connection for the thread's lifetime, opened at the first lookup and again after the
    // server went away.
    auto display = std::make_shared<x11::SharedDisplay>();
    return [display](std::int64_t window) -> std::uint32_t {
        if (window <= 0 || window > 0xFFFFFFFF) {
            return 0;
        }
        return display->use(
            [window](x11::Connection& connection) {
                x11::XWindowSystem windows(connection);
                return windows.process_of(media::WindowHandle{static_cast<std::uint64_t>(window)});
            },
            std::uint32_t{0});
    };
}

}  // namespace nurvo::discord
