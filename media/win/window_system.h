#pragma once
// The desktop's windows as Win32 and the desktop window manager report them.

#include <windows.h>

#include <optional>
#include <string>

#include "media/desktop/window_system.h"

namespace nurvo::desktop {

// The full Win32 path of a process's executable; none when the process cannot be opened, the
// path cannot be read, or it is 1,024 units or longer.
std::optional<std::string> process_image_path(std::uint32_t process_id);

class Win32WindowSystem final : public WindowSystem {
  public:
    std::optional<media::WindowHandle> foreground() override;
    std::vector<media::WindowHandle> top_level_windows() override;
    bool is_visible(media::WindowHandle window) override;
    bool is_minimized(media::WindowHandle window) override;
    bool has_owner(media::WindowHandle window) override;
    bool is_tool_window(media::WindowHandle window) override;
    bool is_cloaked(media::WindowHandle window) override;
    std::uint32_t process_id(media::WindowHandle window) override;
    std::uint32_t own_process_id() override;
    std::optional<std::string> image_path(std::uint32_t process_id) override;
    video::ScreenRect rectangle(media::WindowHandle window) override;
    std::optional<video::MonitorRef> nearest_monitor(media::WindowHandle window) override;
    std::u16string title(media::WindowHandle window) override;
    bool is_maximized(media::WindowHandle window) override;
    bool exclusive_fullscreen() override;
};

}  // namespace nurvo::desktop
