// A page reports it is ready: the table of themes, the remembered theme file and the window's
// showing, over the fake window.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/window/testing/fake_window.h"
#include "shell/window/ui_ready.h"

namespace nurvo::window {
namespace {

namespace fs = std::filesystem;
using window_testing::FakeWindow;

// Returns the theme file's text, or none when it cannot be read, so a missing file is told apart
// from one holding "dark".
std::optional<std::string> stored(const fs::path& folder) {
    auto text = os::read_file(folder / "window-theme");
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Each window is visible, so only the two colour calls appear. The file ends up holding the
// reduced name, except that dark over a missing file writes nothing, since the missing file
// already reads as dark.
TEST(UiReady, Themes) {
    struct Case {
        std::string theme;
        std::optional<std::string> before;  // the file's content; none: no file
        std::string colour;
        std::optional<std::string> after;
    };
    // The last case shows the comparison uses trimmed content: "light\n" reads as light, differs
    // from dark, and is rewritten.
    const Case cases[] = {
        {"light", std::nullopt, "FAFAFA", "light"},
        {"light", "dark", "FAFAFA", "light"},
        {"Light", "light", "0A0A0A", "dark"},
        {"system", "light", "0A0A0A", "dark"},
        {"", "light", "0A0A0A", "dark"},
        {"dark", std::nullopt, "0A0A0A", std::nullopt},  // a missing file already means dark
        {"system", std::nullopt, "0A0A0A", std::nullopt},
        {"dark", "light\n", "0A0A0A", "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme + " over " + c.before.value_or("no file"));
        testing::TempDir data;
        if (c.before) {
            testing::write_file(data / "window-theme", *c.before);
        }
        FakeWindow window;
        window.visible = true;
        ui_ready(window, c.theme, [&] { return data.path(); });
        EXPECT_EQ(window.calls, (std::vector<std::string>{"window colour " + c.colour,
                                                          "view colour " + c.colour}));
        EXPECT_EQ(stored(data.path()), c.after);
    }
}

// The write time is set back a year, so any rewrite of the same theme would move it forward and
// fail the check.
TEST(UiReady, TheStoredThemeUnchangedLeavesTheFileUntouched) {
    for (const std::string theme : {"light", "dark"}) {
        testing::TempDir data;
        const fs::path file = data / "window-theme";
        testing::write_file(file, theme);
        const auto old = fs::last_write_time(file) - std::chrono::hours(24 * 365);
        fs::last_write_time(file, old);
        FakeWindow window;
        window.visible = true;
        ui_ready(window, theme, [&] { return data.path(); });
        EXPECT_EQ(fs::last_write_time(file), old) << theme;
        EXPECT_EQ(stored(data.path()), theme);
    }
}

// The data folder lies under a regular file, so the write fails. That yields exactly one warning,
// and the colours are still set and the unset-visible window is still shown.
TEST(UiReady, AThemeThatCannotBeRememberedIsWarnedAndTheWindowStillShown) {
    auto& log = testing::CapturedLog::fresh();
    testing::TempDir data;
    testing::write_file(data / "file", "x");
    FakeWindow window;
    ui_ready(window, "light", [&] { return data / "file" / "Nurvo"; });
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, log::Level::warn);
    EXPECT_EQ(records[0].target, "Nurvo::window");
    EXPECT_TRUE(records[0].message.starts_with("cannot remember the window theme: "))
        << records[0].message;
    EXPECT_EQ(window.calls, (std::vector<std::string>{"window colour FAFAFA", "view colour FAFAFA",
                                                      "show", "unminimize", "foreground"}));
}

// One ThemeReports is shared across the steps. Report 2 applies, 1 is late and changes nothing, 3
// applies, and a repeated 3 is not below the newest so it applies again. The unnumbered report
// applies without changing the newest, which stays 3.
TEST(UiReady, ALateNumberedReportLeavesTheNewerThemeAndStillShowsTheWindow) {
    testing::TempDir data;
    const auto folder = [&] { return data.path(); };
    const auto window = std::make_shared<FakeWindow>();
    window->visible = true;
    ThemeReports reports;
    struct Step {
        std::string theme;
        std::optional<std::uint32_t> sequence;
        std::vector<std::string> calls;
        std::optional<std::string> stored;
    };
    const Step steps[] = {
        {"light", 2, {"window colour FAFAFA", "view colour FAFAFA"}, "light"},
        {"dark", 1, {}, "light"},  // sent before the light one, arrived after it
        {"dark", 3, {"window colour 0A0A0A", "view colour 0A0A0A"}, "dark"},
        {"dark",
         3,
         {"window colour 0A0A0A", "view colour 0A0A0A"},
         "dark"},  // a repeat is not late
        {"light", std::nullopt, {"window colour FAFAFA", "view colour FAFAFA"}, "light"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.theme + " " + std::to_string(step.sequence.value_or(0)));
        window->calls.clear();
        ui_ready(window, step.theme, step.sequence, reports, folder);
        EXPECT_EQ(window->calls, step.calls);
        EXPECT_EQ(stored(data.path()), step.stored);
    }
    // A late report still shows a window that is hidden.
    window->visible = false;
    window->calls.clear();
    // Sequence 2 is below the newest 3, so only the hidden window is shown, and the file keeps the
    // light theme written by the unnumbered report.
    ui_ready(window, "dark", 2, reports, folder);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "unminimize", "foreground"}));
    EXPECT_EQ(stored(data.path()), "light");
    // A new window numbers its reports afresh.
    const auto next = std::make_shared<FakeWindow>();
    next->visible = true;
    // A different window resets the counter, so its report 1 applies even though 1 is below the
    // old newest 3.
    ui_ready(next, "dark", 1, reports, folder);
    EXPECT_EQ(next->calls,
              (std::vector<std::string>{"window colour 0A0A0A", "view colour 0A0A0A"}));
    EXPECT_EQ(stored(data.path()), "dark");
}

// A visible window gets only the colours. A hidden one, or one whose visibility cannot be read, is
// also shown, restored and focused. A refused window colour stops before the view colour, and the
// visible window needs nothing more.
TEST(UiReady, VisibilityAndColourFailures) {
    struct Case {
        std::string what;
        bool visible;
        bool visibility_unknown;
        bool colour_fails;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"visible: not brought to the front",
         true,
         false,
         false,
         {"window colour 0A0A0A", "view colour 0A0A0A"}},
        {"hidden: shown, restored, focused",
         false,
         false,
         false,
         {"window colour 0A0A0A", "view colour 0A0A0A", "show", "unminimize", "foreground"}},
        {"unknown counts as hidden",
         true,
         true,
         false,
         {"window colour 0A0A0A", "view colour 0A0A0A", "show", "unminimize", "foreground"}},
        {"no view colour without the window's", true, false, true, {"window colour 0A0A0A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir data;
        FakeWindow window;
        window.visible = c.visible;
        window.visibility_unknown = c.visibility_unknown;
        if (c.colour_fails) {
            window.window_colour_error = "the window's colour was refused";
        }
        ui_ready(window, "dark", [&] { return data.path(); });
        EXPECT_EQ(window.calls, c.calls);
    }
}

}  // namespace
}  // namespace nurvo::window
