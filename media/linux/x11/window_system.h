#pragma once
// The desktop's windows on an X server, after the EWMH conventions where a window manager
// keeps them, else from the window tree. Built for one listing: it asks the server for the
// facts of all windows at once (one round trip for the lot) and answers from them.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/desktop/window_system.h"
#include "media/linux/x11/connection.h"

namespace nurvo::x11 {

class XWindowSystem final : public desktop::WindowSystem {
  public:
    // Reads the root window's facts: the window manager, the active window, the stacking.
    explicit XWindowSystem(Connection& connection);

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

    // The process of any window, listed or not (the foreground window); 0 when unknown.
    std::uint32_t process_of(media::WindowHandle window);

    struct Facts {
        bool listable = true;  // false for override-redirect and input-only windows
        bool viewable = false;
        bool iconic = false;
        bool owned = false;
        bool tool = false;
        bool cloaked = false;
        bool maximized = false;
        std::uint32_t process_id = 0;
        video::ScreenRect rect;
        std::u16string title;
    };

  private:
    void load_windows();
    const Facts& facts(media::WindowHandle window);

    Connection& connection_;
    bool managed_ = false;  // a window manager keeps the EWMH properties
    std::optional<media::WindowHandle> foreground_;
    std::vector<xcb_window_t> windows_;  // top first
    std::optional<std::uint32_t> current_desktop_;
    std::vector<video::MonitorRef> monitors_;
    std::unordered_map<xcb_window_t, Facts> facts_;
};

}  // namespace nurvo::x11
