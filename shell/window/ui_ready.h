#pragma once
// A page says it is ready to be seen: the window takes the page's theme colours, the theme is
// remembered for the next window, and a hidden window is shown.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/window/host.h"

namespace nurvo::window {

// Exactly "light" is light, every other text dark. Colour failures are ignored; a theme that
// cannot be remembered is warned ("cannot remember the window theme: {}"); a window that is
// not visible, or whose visibility cannot be told, is brought to the front. `data_dir` is
// asked at each call. On the event-loop thread.
void ui_ready(Window& window, std::string_view theme,
              const std::function<std::filesystem::path()>& data_dir);

// The newest numbered report of one window. Reports travel as separate requests and may arrive
// out of order: one numbered below the newest is late, and its theme would undo a newer one.
struct ThemeReports {
    std::weak_ptr<const Window> window;  // a new window numbers its reports afresh
    std::uint32_t newest = 0;
};

// As above for a report numbered `sequence` (none: unnumbered, always applied). A late report
// changes neither the colours nor the remembered theme; it still shows a hidden window.
void ui_ready(const std::shared_ptr<Window>& window, std::string_view theme,
              std::optional<std::uint32_t> sequence, ThemeReports& reports,
              const std::function<std::filesystem::path()>& data_dir);

}  // namespace nurvo::window
