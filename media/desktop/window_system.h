#pragma once
// What the window listing needs to know about the desktop, one fact at a time, so that the
// listing's rules run the same over Win32, X11 and a scripted desktop in the tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/video/monitor_ref.h"
#include "media/window_handle.h"

namespace nurvo::desktop {

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The window in front; none when the desktop has none.
    virtual std::optional<media::WindowHandle> foreground() = 0;
    // Every top-level window, top of the stacking order first.
    virtual std::vector<media::WindowHandle> top_level_windows() = 0;

    // The five facts that decide whether a window is listed, asked in this order.
    virtual bool is_visible(media::WindowHandle window) = 0;
    virtual bool is_minimized(media::WindowHandle window) = 0;
    virtual bool has_owner(media::WindowHandle window) = 0;
    virtual bool is_tool_window(media::WindowHandle window) = 0;
    // False when the question cannot be answered.
    virtual bool is_cloaked(media::WindowHandle window) = 0;

    // The owning process; 0 when unknown.
    virtual std::uint32_t process_id(media::WindowHandle window) = 0;
    virtual std::uint32_t own_process_id() = 0;
    // The full path of a process's executable; none when it cannot be read.
    virtual std::optional<std::string> image_path(std::uint32_t process_id) = 0;

    // The window's rectangle (all zero when it cannot be read).
    virtual video::ScreenRect rectangle(media::WindowHandle window) = 0;
    // The monitor nearest to the window; none when it cannot be read.
    virtual std::optional<video::MonitorRef> nearest_monitor(media::WindowHandle window) = 0;
    // The window's title in UTF-16 units, as long as the system gives it.
    virtual std::u16string title(media::WindowHandle window) = 0;
    virtual bool is_maximized(media::WindowHandle window) = 0;
    // Whether an application runs in exclusive full screen.
    virtual bool exclusive_fullscreen() = 0;

  protected:
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = default;
    WindowSystem& operator=(const WindowSystem&) = default;
};

}  // namespace nurvo::desktop
