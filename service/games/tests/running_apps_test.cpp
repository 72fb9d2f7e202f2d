/*
 * Tests running_apps, which turns a window snapshot or a platform into records::WindowInfo
 * entries. It drops windows with blank titles and excluded executables and orders the rest stably
 * by lower-cased title. After that ordering it merges neighbouring windows of the same executable,
 * even from different folders or with different case, into the first one by title. A Python script
 * serves as the oracle for the title order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "service/games/running_apps.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::games {
namespace {

using nurvo::testing::source_dir;

// Fullscreen when the handle is even and maximized when it is divisible by 3. Handle 6 is both,
// which is why the member test expects true for each.
desktop::TopWindow window(std::string exe, std::string title, std::uint64_t hwnd) {
    desktop::TopWindow top;
    top.exe = std::move(exe);
    top.title = std::move(title);
    top.hwnd = media::WindowHandle{hwnd};
    top.monitor = "\\\\.\\DISPLAY1";
    top.fullscreen = hwnd % 2 == 0;
    top.maximized = hwnd % 3 == 0;
    return top;
}

// Keeps only the handles, in result order, so the tables check order as well as membership.
std::vector<std::int64_t> handles(const std::vector<records::WindowInfo>& apps) {
    std::vector<std::int64_t> found;
    for (const auto& app : apps) {
        found.push_back(app.hwnd);
    }
    return found;
}

// Example: in the second case the sorted titles are "Game A"(2), "Game AB"(3) and "Game B"(1). The
// two game.exe windows are no longer neighbours, so both stay. In the first case "game a"(2) and
// "Game B"(1) are neighbours and merge into 2.
TEST(RunningApps, Table) {
    struct Case {
        std::string label;
        std::vector<desktop::TopWindow> windows;
        std::vector<std::int64_t> expected;
    };
    // In the Unicode case the lower-cased titles order as zeta, éa, éclair, σοφια, because z is
    // below é, which is below σ by code point. That gives 1, 3, 2, 4. The "SAME"/"same" pair
    // lower-cases equal and keeps its input order.
    const Case cases[] = {
        {"one executable's neighbours become one, the first by title",
         {window(R"(C:\Games\game.exe)", "Game B", 1), window(R"(D:\game.EXE)", "game a", 2)},
         {2}},
        {"a third title between them keeps both",
         {window(R"(C:\Games\game.exe)", "Game B", 1), window(R"(C:\Games\game.exe)", "Game A", 2),
          window(R"(C:\tool.exe)", "Game AB", 3)},
         {2, 3, 1}},
        {"blank titles are dropped",
         {window(R"(C:\a.exe)", "", 1), window(R"(C:\b.exe)", " \t\u3000", 2),
          window(R"(C:\c.exe)", " C ", 3)},
         {3}},
        {"excluded executables are dropped",
         {window(R"(C:\Windows\explorer.exe)", "Files", 1),
          window(R"(C:\Program Files\Discord\Discord.exe)", "Chat", 2),
          window(R"(C:\Games\x.exe)", "X", 3)},
         {3}},
        {"equal titles keep the platform's order",
         {window(R"(C:\b.exe)", "SAME", 1), window(R"(C:\a.exe)", "same", 2)},
         {1, 2}},
        {"titles are compared lower-cased by Unicode",
         {window(R"(C:\a.exe)", "Zeta", 1), window(R"(C:\b.exe)", "ÉCLAIR", 2),
          window(R"(C:\c.exe)", "éa", 3), window(R"(C:\d.exe)", "ΣΟΦΙΑ", 4)},
         {1, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        desktop::WindowSnapshot snapshot;
        snapshot.windows = c.windows;
        EXPECT_EQ(handles(running_apps(snapshot)), c.expected) << c.label;
    }
}

// Goes through the platform overload with a scripted fake platform and compares every field:
// handle, executable, title, both flags and monitor.
TEST(RunningApps, CarriesEveryMemberOfTheWindow) {
    nurvo::testing::TempDir data;
    testing::PlatformScript script;
    script.top_windows.windows = {window(R"(C:\Games\game.exe)", "Game", 6)};
    auto platform = testing::fake_platform(data, script);
    const std::vector<records::WindowInfo> expected = {
        records::WindowInfo{6, R"(C:\Games\game.exe)", "Game", true, true, "\\\\.\\DISPLAY1"}};
    EXPECT_EQ(running_apps(*platform), expected);
}

// The titles have case mappings beyond ASCII, so the order must agree with Python's lower-cased
// sort for each of them.
TEST(RunningApps, OrderEqualsPythonsSortByLowerCasedTitle) {
    const std::vector<std::string> titles = {
        "beta", "Alpha", "ALPHA 2", "İstanbul", "istanbul", "Ärger", "arger", "Zed", "ΟΔΟΣ", "οδος",
        "ΣΑ",   "σα",    "日本",    "Ｆｕｌｌ", "full",     "Ǆemal", "ǆ",     "ß",   "ẞ",    "SS",
        "K",    "k",     "Ω",       "ω",        "🎮 pad",    "_x",    "[y]",   "a",   "A"};
    desktop::WindowSnapshot snapshot;
    std::string joined;
    // Handles start at 1, and the index gives each window its own executable.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Each its own executable, so none is merged.
        snapshot.windows.push_back(
            window("C:\\app" + std::to_string(i) + ".exe", titles[i], i + 1));
        // Both sides are joined with newlines in the same way, so the script's output and ours
        // compare as one string.
        joined += (i == 0 ? "" : "\n") + titles[i];
    }
    std::string ours;
    for (const records::WindowInfo& app : running_apps(snapshot)) {
        ours += (ours.empty() ? "" : "\n") + app.title;
    }
    nurvo::testing::TempDir dir;
    nurvo::testing::write_file(dir / "titles.txt", joined);
    const auto sorted =
        nurvo::testing::run_python(source_dir() / "service/games/tests/python_title_order.py",
                                   {(dir / "titles.txt").string()});
    // Without an interpreter the test passes without comparing anything.
    if (!sorted) {
        return;  // no python3 here (the Windows build under Wine)
    }
    EXPECT_EQ(ours, sorted->output);
}

}  // namespace
}  // namespace nurvo::service::games
