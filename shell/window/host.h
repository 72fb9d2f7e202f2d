#pragma once
// The seam between the window logic and the system's window with its web view: WebKitGTK on
// Linux, WebView2 on Windows, a fake in tests. Everything here runs on the event-loop thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "shell/window/geometry.h"
#include "shell/window/locale_format.h"
#include "shell/window/memory_target.h"
#include "shell/window/theme.h"

namespace nurvo::window {

struct WindowSpec {
    std::string label;
    std::string url;  // the page, below the pages' origin
    std::string title;
    bool hidden = true;
    Colour background;                  // the window's and the web view's
    std::string init_script;            // at the start of every document, top frame only
    Size inner_size{1440, 900};         // logical pixels
    Size minimum_inner_size{960, 640};  // logical pixels
    bool decorated = false;             // the page draws its own title bar
    std::string browser_arguments;      // WebView2's runtime only
    std::function<bool(std::string_view url)> on_navigation;
    std::function<bool(std::string_view url)> on_new_window;
    std::function<void(WindowEventKind)> on_event;
    // Files the user dropped onto the window, in order; none: drops are not watched.
    std::function<void(std::vector<std::filesystem::path>)> on_files_dropped;
};

enum class Foreground : unsigned char {
    done,       // the window has the focus, or the system will give it
    refused,    // the system refused to move the focus (Windows): flash instead
    no_handle,  // no native window to ask with
};

class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_focused() = 0;
    virtual Foreground set_foreground() = 0;
    // Draws attention without taking the focus (the taskbar button flashes, or the urgency hint).
    virtual void flash() = 0;
    // The colour behind the web view (the frame's), and the web view's own before its page
    // paints.
    virtual Result<void> set_window_colour(Colour colour) = 0;
    virtual Result<void> set_view_colour(Colour colour) = 0;
    // The web view's desktop-program settings (no browser keys, zoom, gestures, tools).
    virtual void apply_native_feel() = 0;
    virtual void set_memory_target(bool low) = 0;

  protected:
    Window() = default;
    Window(const Window&) = default;
    Window& operator=(const Window&) = default;
};

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // Builds a window; its text says why it cannot be built.
    virtual Result<std::shared_ptr<Window>> build(const WindowSpec& spec) = 0;
    // The open window with this label, or null.
    virtual std::shared_ptr<Window> find(std::string_view label) = 0;
    // The user's short time and date formats, in Windows notation; none when unknown.
    virtual std::optional<std::string> time_format() = 0;
    virtual std::optional<std::string> date_format() = 0;

  protected:
    WindowHost() = default;
    WindowHost(const WindowHost&) = default;
    WindowHost& operator=(const WindowHost&) = default;
};

}  // namespace nurvo::window
