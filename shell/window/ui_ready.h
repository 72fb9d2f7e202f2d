#pragma once
// A page says it is ready to be seen: the window takes the page's theme colours, the theme is
// remembered for the next window, and a hidden window is shown.

#include <filesystem>
#include <functional>
#include <string_view>

#include "shell/window/host.h"

namespace nurvo::window {

// Exactly "light" is light, every other text dark. Colour failures are ignored; a theme that
// cannot be remembered is warned ("cannot remember the window theme: {}"); a window that is
// not visible, or whose visibility cannot be told, is brought to the front. `data_dir` is
// asked at each call. On the event-loop thread.
void ui_ready(Window& window, std::string_view theme,
              const std::function<std::filesystem::path()>& data_dir);

}  // namespace nurvo::window
