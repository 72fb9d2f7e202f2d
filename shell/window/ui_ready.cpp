/*
 * Applies a page's ready report. The theme is reduced to "light" or "dark" and painted onto the
 * window. It is written to the theme file only when it differs from what reads back, and a window
 * not known to be visible is brought to the front. The numbered overload first drops late reports
 * for each window through ThemeReports, then hands the rest to the plain overload.
 */
#include "shell/window/ui_ready.h"

#include "core/log/log.h"
#include "core/os/file.h"
#include "shell/window/theme.h"
#include "shell/window/window.h"

namespace nurvo::window {
namespace {

void show_if_hidden(Window& window) {
    const Result<bool> visible = window.is_visible();
    // A failed visibility query counts as hidden, so the window is shown rather than risk staying
    // invisible.
    if (!visible || !*visible) {
        bring_to_front(window);
    }
}

}  // namespace

void ui_ready(Window& window, std::string_view theme,
              const std::function<std::filesystem::path()>& data_dir) {
    const std::string_view name = theme == "light" ? "light" : "dark";
    std::ignore = set_background(window, theme_colour(name));  // a nicety: the page paints too

    const std::filesystem::path folder = data_dir();
    // Rewritten only on a change: a missing file already reads as dark.
    if (read_theme(folder) != name) {
        if (Result<void> written = os::write_file_durably(folder / theme_file_name, name);
            !written) {
            NURVO_LOG_WARN(log_target, "cannot remember the window theme: {}",
                           written.error().message);
        }
    }

    show_if_hidden(window);
}

void ui_ready(const std::shared_ptr<Window>& window, std::string_view theme,
              std::optional<std::uint32_t> sequence, ThemeReports& reports,
              const std::function<std::filesystem::path()>& data_dir) {
    // The comparison fails for a different window, or once the earlier one has closed and its weak
    // pointer expires. Numbering then restarts at zero, so the new window's first report always
    // applies.
    if (reports.window.lock() != window) {
        reports = ThemeReports{window, 0};
    }
    if (sequence) {
        if (*sequence < reports.newest) {
            show_if_hidden(*window);
            return;
        }
        reports.newest = *sequence;
    }
    ui_ready(*window, theme, data_dir);
}

}  // namespace nurvo::window
