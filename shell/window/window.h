#pragma once
// The main window: opened on demand (or brought to the front when it exists), built hidden in
// the remembered colours with the build object for its pages, shown when its page says it is
// ready or by a fallback 3 s after it was built. Closing it leaves the process in the tray.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/window/build_info.h"
#include "shell/window/host.h"
#include "shell/window/ui_ready.h"

namespace nurvo::window {

inline constexpr std::string_view log_target = "Nurvo::window";
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view main_page = "library.html";
inline constexpr std::chrono::seconds fallback_delay{3};
inline constexpr std::string_view browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
    "SpareRendererForSitePerProcess --disable-pinch --overscroll-history-navigation=0";

// What opening a window needs; managed by the application (app.state<Windows>()).
struct Windows {
    std::shared_ptr<WindowHost> host;
    std::filesystem::path data_dir;
    std::string pages_origin;
    std::string page = std::string(main_page);
    std::string title;  // the product name
    BuildInfo build;    // all but the locale's fields, which each build reads anew
    // Waits for the fallback's delay (tests pass their own clock).
    std::function<void(std::chrono::milliseconds)> sleep;
    // Runs the fallback's body; none: on a thread of its own (tests run it where they wait).
    std::function<void(std::function<void()>)> run_fallback;
    // Whether the service reports a detected game; none while no service runs.
    std::function<std::optional<bool>()> game_detected;
    // Files dropped onto the window "main"; none: drops are not watched.
    std::function<void(std::vector<std::filesystem::path>)> files_dropped;
    // The newest theme report of the window "main" (on the loop's thread only).
    ThemeReports theme_reports;
};

// Opens the window "main", or brings it to the front. On the loop's thread. Without a managed
// `Windows` (no host in this build) it only logs so.
void open(app::App& app);
void open(app::App& app, const Windows& windows);

// Shows, restores and focuses the window (or makes it ask for attention).
void bring_to_front(Window& window);

// The window's colour, then (only when that worked) its web view's.
Result<void> set_background(Window& window, Colour colour);

// The fallback's body: after the delay, shows the window with a warning unless it is visible.
// Holds only weak handles: a window closed meanwhile, or an ended loop, gets nothing.
void fallback_show(const std::weak_ptr<app::App>& app, const std::weak_ptr<Window>& window,
                   const std::function<void(std::chrono::milliseconds)>& sleep);

// What the new window "main" is built with: its page, title and size, the remembered theme's
// colour, the build object for its pages (with the locale's clock style) and its navigation
// filters.
WindowSpec main_window_spec(const Windows& windows);

}  // namespace nurvo::window
