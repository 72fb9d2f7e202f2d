/*
 * Tests detect against a fixed two-game table and table-driven window snapshots. The cases cover
 * which rule picks a window, the reason it records, when the result is exclusive, and how an
 * unlisted window's name comes from its title or executable. Further tests show that a
 * switched-off game is treated as unlisted, and check is_excluded_exe against paths and letter
 * case.
 */
#include "service/games/detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nurvo::service::games {
namespace {

using desktop::TopWindow;
using desktop::WindowSnapshot;
using media::WindowHandle;
using nurvo::games::build_table;
using nurvo::games::GameDbFile;
using nurvo::games::GameTable;
using records::DetectionReason;

// Window handles as values; a found hwnd is compared after widening to a signed 64-bit integer.
constexpr WindowHandle h1{0x101};
constexpr WindowHandle h2{0x102};
constexpr WindowHandle h3{0x103};

// Builds a top window on the one monitor every case expects back. By default it is windowed, not
// maximized and titled "Title".
TopWindow window(WindowHandle hwnd, std::string exe, bool fullscreen = false,
                 bool maximized = false, std::string title = "Title") {
    return TopWindow{std::move(exe), std::move(title), "\\\\.\\DISPLAY1",
                     hwnd,           fullscreen,       maximized};
}

// Game A runs a.exe and Game B runs b.exe. The table is built once, with both other build
// arguments empty.
const GameTable& table() {
    static const GameTable built = build_table(
        GameDbFile{3, "", {{"Game A", {"a.exe"}, {}}, {"Game B", {"b.exe"}, {}}}}, {}, {});
    return built;
}

struct Expect {
    std::string name;
    std::string exe;
    WindowHandle hwnd;
    bool exclusive;
    DetectionReason reason;
};

struct Case {
    std::string label;
    WindowSnapshot snapshot;
    bool detect_fullscreen;
    std::optional<Expect> expected;
};

// Each case gives a snapshot (the foreground handle, the windows from topmost down, and the
// exclusive report) plus the detect_fullscreen switch.
TEST(Detect, RulesAndTheirExclusiveFlag) {
    const std::string title_100(100, 'x');
    // Rule order, as the cases show it: a known foreground game wins outright. Otherwise, among
    // known windows, a full-screen one beats those above it, and ties go to the topmost.
    // Otherwise, with detect_fullscreen on, an unlisted foreground counts if it is full screen or
    // the report is set, but a maximized full-screen one counts only with the report. Only a
    // foreground game that is full screen with the report set is exclusive.
    const Case cases[] = {
        {"known foreground wins over a full-screen known game below",
         {h2, {window(h1, "C:\\B.exe", true), window(h2, "C:\\G\\A.EXE")}, false},
         true,
         Expect{"Game A", "a.exe", h2, false, DetectionReason::known_foreground}},
        {"known foreground: exclusive when full screen and exclusive",
         {h1, {window(h1, "a.exe", true)}, true},
         true,
         Expect{"Game A", "a.exe", h1, true, DetectionReason::known_foreground}},
        {"known foreground: not exclusive without the report",
         {h1, {window(h1, "a.exe", true)}, false},
         true,
         Expect{"Game A", "a.exe", h1, false, DetectionReason::known_foreground}},
        {"known windows: the full-screen one below wins",
         {std::nullopt, {window(h1, "a.exe"), window(h2, "b.exe", true)}, false},
         true,
         Expect{"Game B", "b.exe", h2, false, DetectionReason::known_window}},
        {"known windows: both full screen, the topmost wins",
         {std::nullopt, {window(h1, "a.exe", true), window(h2, "b.exe", true)}, true},
         true,
         Expect{"Game A", "a.exe", h1, false, DetectionReason::known_window}},
        {"known windows: neither full screen, the topmost wins",
         {h3, {window(h3, "other.exe"), window(h1, "b.exe"), window(h2, "a.exe")}, false},
         true,
         Expect{"Game B", "b.exe", h1, false, DetectionReason::known_window}},
        {"known window: never exclusive unless in the foreground",
         {h3, {window(h3, "other.exe"), window(h1, "a.exe", true)}, true},
         false,
         Expect{"Game A", "a.exe", h1, false, DetectionReason::known_window}},
        {"unlisted full-screen maximized foreground: not a game without the report",
         {h1, {window(h1, "x.exe", true, true)}, false},
         true,
         std::nullopt},
        {"unlisted full-screen maximized foreground: a game with the report",
         {h1, {window(h1, "x.exe", true, true)}, true},
         true,
         Expect{"Title", "x.exe", h1, true, DetectionReason::fullscreen}},
        {"unlisted full-screen foreground, not maximized",
         {h1, {window(h1, "x.exe", true)}, false},
         true,
         Expect{"Title", "x.exe", h1, false, DetectionReason::fullscreen}},
        {"unlisted windowed foreground taken on the report, not exclusive",
         {h1, {window(h1, "x.exe")}, true},
         true,
         Expect{"Title", "x.exe", h1, false, DetectionReason::fullscreen}},
        {"unlisted windowed foreground without the report",
         {h1, {window(h1, "x.exe")}, false},
         true,
         std::nullopt},
        {"detect-fullscreen off", {h1, {window(h1, "x.exe", true)}, true}, false, std::nullopt},
        {"a browser is never a game",
         {h1, {window(h1, "C:\\Program Files\\Google\\CHROME.EXE", true)}, false},
         true,
         std::nullopt},
        {"a 100-character title gives its first 60",
         {h1, {window(h1, "x.exe", true, false, title_100)}, false},
         true,
         Expect{std::string(60, 'x'), "x.exe", h1, false, DetectionReason::fullscreen}},
        {"a blank title gives the executable's stem",
         {h1, {window(h1, "D:\\G\\MyGame-Win64-Shipping.exe", true, false, " \t ")}, false},
         true,
         Expect{"MyGame", "mygame-win64-shipping.exe", h1, false, DetectionReason::fullscreen}},
        {"a foreground missing from the list disables rule 3 only",
         {h3, {window(h1, "x.exe", true), window(h2, "b.exe")}, false},
         true,
         Expect{"Game B", "b.exe", h2, false, DetectionReason::known_window}},
        {"a foreground missing from the list, no known window",
         {h3, {window(h1, "x.exe", true)}, true},
         true,
         std::nullopt},
        {"an empty list and no foreground", {std::nullopt, {}, true}, true, std::nullopt},
    };
    // The presence check aborts the test at the first mismatch, and the field checks run only when
    // a game was found. The titles show two naming rules: a name is cut to 60 characters, and a
    // blank title falls back to a stem of the executable name.
    for (const Case& c : cases) {
        const auto found = detect(table(), c.snapshot, c.detect_fullscreen);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.label;
        if (!found) {
            continue;
        }
        EXPECT_EQ(found->name, c.expected->name) << c.label;
        EXPECT_EQ(found->exe, c.expected->exe) << c.label;
        EXPECT_EQ(found->hwnd, static_cast<std::int64_t>(c.expected->hwnd)) << c.label;
        EXPECT_EQ(found->exclusive, c.expected->exclusive) << c.label;
        EXPECT_EQ(found->reason, c.expected->reason) << c.label;
        // Every case uses the helper's monitor, so every found game must carry it.
        EXPECT_EQ(found->monitor, std::optional<std::string>("\\\\.\\DISPLAY1")) << c.label;
    }
}

// Switching off a.exe under an upper-case name makes the table treat it as unknown. With
// detect_fullscreen on it is found by the full-screen rule; with it off, not at all.
TEST(Detect, ADisabledGameIsAnUnlistedWindow) {
    const GameTable disabled =
        build_table(GameDbFile{3, "", {{"Game A", {"a.exe"}, {}}}}, {}, {"A.EXE"});
    const WindowSnapshot snapshot{h1, {window(h1, "a.exe", true)}, false};
    const auto found = detect(disabled, snapshot, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, DetectionReason::fullscreen);
    EXPECT_FALSE(detect(disabled, snapshot, false));
}

// Matching takes the file name from any path, ignores letter case and a trailing space, and needs
// .exe exactly at the end.
TEST(IsExcludedExe, AnyPathAndLetterCase) {
    EXPECT_TRUE(is_excluded_exe("chrome.exe"));
    EXPECT_TRUE(is_excluded_exe("C:\\Program Files\\NVIDIA\\NVIDIA Share.EXE"));
    EXPECT_TRUE(is_excluded_exe("/opt/steam/Steam.exe "));
    EXPECT_TRUE(is_excluded_exe("StartMenuExperienceHost.exe"));
    EXPECT_FALSE(is_excluded_exe("chrome"));
    EXPECT_FALSE(is_excluded_exe("chrome.exe.bak"));
    EXPECT_FALSE(is_excluded_exe("cs2.exe"));
}

}  // namespace
}  // namespace nurvo::service::games
