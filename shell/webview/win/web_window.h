#pragma once
// One frameless Win32 window with its WebView2 web view: the window::Window the window logic
// drives, the pages' event listeners and the nine window commands of the pages. The window
// exists at once; the web view arrives later (its creation is asynchronous) and takes the
// colour, settings and memory level asked for meanwhile.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/webview/host_commands.h"
#include "shell/webview/invoke.h"
#include "shell/webview/win/com.h"
#include "shell/window/host.h"
#include "shell/window/page_crash.h"

namespace nurvo::webview::win {

// What moves the focus; tests stand in for Windows, which may refuse SetForegroundWindow.
struct ForegroundCalls {
    std::function<BOOL(HWND)> set_foreground;
    std::function<BOOL(const FLASHWINFO&)> flash;
};
ForegroundCalls system_foreground_calls();

struct FrameOptions {
    std::string label;
    std::string title;
    window::Colour background;
    window::Size inner_size;          // logical pixels
    window::Size minimum_inner_size;  // logical pixels
    std::function<void(window::WindowEventKind)> on_event;
    // Once the window is destroyed (closed by the user or the pages).
    std::function<void()> on_destroyed;
    ForegroundCalls foreground = system_foreground_calls();
};

class WebWindow final : public window::Window, public CommandWindow, private WindowControls {
  public:
    // A hidden window; its text says why there is none.
    static Result<std::shared_ptr<WebWindow>> create(FrameOptions options);
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;
    ~WebWindow() override;

    std::string label() const override { return options_.label; }
    Result<void> show() override;
    Result<void> unminimize() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<bool> is_focused() override;
    window::Foreground set_foreground() override;
    void flash() override;
    Result<void> set_window_colour(window::Colour colour) override;
    Result<void> set_view_colour(window::Colour colour) override;
    void apply_native_feel() override;
    void set_memory_target(bool low) override;

    HWND handle() const noexcept { return window_; }
    bool is_fullscreen() const noexcept { return fullscreen_; }
    // The web view, once created: sized to the window and given what was asked for meanwhile.
    void attach(ComPtr<abi::Controller> controller);
    abi::Controller* controller() const noexcept { return controller_.get(); }

    void host_command(std::string_view name, const json::Value& args, Reply reply) override;
    bool listens_to(const std::string& event) const { return listeners_.listens_to(event); }
    // Runs `script` in the current document, its result unread; nothing before the web view.
    void run_script(const std::string& script);
    // A new document: its listeners are gone.
    void forget_listeners() { listeners_.clear(); }
    // The web view reported a failed process (ProcessFailed): the page is loaded again, or the
    // window closes (its web view is gone, or the page failed twice within 10 s).
    void process_failed(abi::ProcessFailedKind kind);

  private:
    explicit WebWindow(FrameOptions options);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void emit(window::WindowEventKind kind);
    void fit_view();
    void close_window() override;
    void minimize_window() override;
    void toggle_maximize() override;
    bool is_maximized() override;
    void set_fullscreen(bool on) override;
    void start_dragging() override;
    int scaled(int logical) const;

    FrameOptions options_;
    HWND window_ = nullptr;
    HBRUSH brush_ = nullptr;  // the class background, owned
    ComPtr<abi::Controller> controller_;
    std::optional<window::Colour> view_colour_;  // until the web view exists
    bool native_feel_ = false;                   // asked for
    bool native_feel_applied_ = false;
    std::optional<bool> memory_low_;  // asked for before the web view existed
    bool fullscreen_ = false;
    LONG_PTR windowed_style_ = 0;
    WINDOWPLACEMENT windowed_placement_{};
    EventListeners listeners_;
    window::PageCrashes page_crashes_;
};

}  // namespace nurvo::webview::win
