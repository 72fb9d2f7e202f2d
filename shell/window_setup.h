#pragma once
// The window's host and what opening the window needs, registered with the application before
// set-up, so that every opener (set-up, the tray, the pipe's show_window) finds them.

#include <filesystem>
#include <string>

#include "shell/app.h"

namespace nurvo::app {

struct WindowSetup {
    std::filesystem::path data_dir;
    std::string build_key;    // the build-flavour text, trimmed
    bool discord = false;     // a Discord application id is compiled in
    bool automation = false;  // Linux: WebKitWebDriver may drive the window
};

// On the loop's thread, before set-up. Needs the managed webview::AppContext.
void install_window(App& app, const WindowSetup& setup);

}  // namespace nurvo::app
