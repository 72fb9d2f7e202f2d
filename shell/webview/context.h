#pragma once
// The web-view application's configuration, fixed when the program is built: identity, the
// pages' origins and policy inputs, the access list with its permission table, the
// self-updater's settings, the bundle's icons and resources, and the embedded pages. What it
// leaves to code: the window, the tray icon and the update endpoint and key.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/sized_thread.h"
#include "core/support/result.h"
#include "shell/webview/access.h"
#include "shell/webview/assets.h"
#include "shell/webview/origins.h"

namespace nurvo::webview {

struct Identity {
    std::string_view product_name = "Nurvo";
    std::string_view version = "1.1.0";
    std::string_view identifier = "app.nurvo.recorder";
    std::string_view package_name = "nurvo-shell";
    std::string_view package_description =
        "Nurvo.exe: the recording core + tray icon + a WebView2 window created only when "
        "opened, in one process.";
    std::vector<std::string_view> package_authors;  // none
};

// Data only: the update Parts enforce these.
struct UpdaterSettings {
    std::string public_key;              // set by code to the build's key
    std::vector<std::string> endpoints;  // none: the update check supplies its own
    bool signed_versions_required = true;
    std::string_view windows_install_mode = "quiet";
};

struct Resources {
    std::vector<std::string_view> bundle_icons{"icons/32x32.png", "icons/128x128.png",
                                               "icons/icon.png", "icons/icon.ico"};
    int window_icon_resource = 32512;  // the executable's application icon group
    int window_icon_images = 7;
    std::string_view version_names = "Nurvo";  // product name, file description, company
    std::string_view file_version = "1.1.0";
    int common_controls_version = 6;
};

struct AppContext {
    Identity identity;
    Origins origins;
    AccessList access;
    std::vector<Permission> permissions;
    UpdaterSettings updater;
    Resources resources;
    std::span<const Asset> assets;
};

// The whole configuration for this system's host, whose pages may call `page_commands` (the
// command table's names).
AppContext build_context(std::span<const std::string_view> page_commands);

// The configuration is built on a thread with this much stack, not on the main thread.
inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
inline constexpr std::string_view context_thread_failed_text =
    "unable to create thread with 8MiB stack";
// Written to standard error when building the configuration failed; the process exits with
// context_failed_exit_code.
inline constexpr std::string_view context_failed_text =
    "creating the generated context panicked during creation";
inline constexpr int context_failed_exit_code = 101;

// Runs `work` on a new thread with `stack_bytes` of stack and waits for it; the system's text
// when the thread cannot be started.
using SizedThreadRunner =
    std::function<Result<void>(std::size_t stack_bytes, const std::function<void()>& work)>;

// Builds the configuration with `build` on a thread of its own with an 8 MiB stack and waits for
// it (the program's start calls this before the application is built). None when building
// failed; panics with context_thread_failed_text when the thread cannot be started.
std::optional<AppContext> build_context_thread(
    const std::function<AppContext()>& build,
    const SizedThreadRunner& run = os::run_on_sized_thread);

}  // namespace nurvo::webview
