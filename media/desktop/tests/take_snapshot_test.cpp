/*
 * Drives take_snapshot over a scripted WindowSystem to check which top-level windows are listed,
 * the order in which the filtering facts are asked, how ImagePathCache keeps and drops per-process
 * executable paths across calls, and when a listed window counts as full screen. FakeWindowSystem
 * answers every question from a list of FakeWindow records. It logs the name of each filter fact
 * it is asked and counts image_path calls per process, so tests can assert on what was asked as
 * well as on the result. The cut of long UTF-16 titles by listed_title is checked at the end.
 */
#include "media/desktop/take_snapshot.h"

#include <functional>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace nurvo::desktop {
namespace {

using media::WindowHandle;

// The one monitor the fake reports, 1920 by 1080 at the origin, given whenever a window's
// monitor_readable is set.
const video::MonitorRef screen{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true};

// The defaults describe a listable window: visible, plain, and 800 by 600 inside the screen
// without covering it. Each test therefore changes only the fact it checks.
struct FakeWindow {
    std::uint64_t id = 0;
    std::uint32_t process = 0;
    std::u16string title = u"window";
    video::ScreenRect rect{100, 100, 900, 700};
    bool visible = true;
    bool minimized = false;
    bool owned = false;
    bool tool = false;
    bool cloaked = false;
    bool maximized = false;
    bool monitor_readable = true;
};

// A scripted desktop that logs which facts were asked.
class FakeWindowSystem final : public WindowSystem {
  public:
    std::optional<WindowHandle> foreground_window;
    std::vector<FakeWindow> windows;
    // A process missing from the map and one mapped to none both read as an unreadable path.
    std::map<std::uint32_t, std::optional<std::string>> paths;
    // Counts every image_path call per process, failed reads included.
    std::map<std::uint32_t, int> lookups;
    // Only the filter facts and process_id go through ask and are logged. rectangle, title and the
    // other queries read the window directly.
    std::vector<std::string> asked;
    std::uint32_t own_process = 1;

    std::optional<WindowHandle> foreground() override { return foreground_window; }
    // Handles come out in vector order, which stands for the stacking order.
    std::vector<WindowHandle> top_level_windows() override {
        std::vector<WindowHandle> handles;
        for (const FakeWindow& w : windows) {
            handles.push_back(WindowHandle{w.id});
        }
        return handles;
    }
    bool is_visible(WindowHandle h) override { return ask("visible", h).visible; }
    bool is_minimized(WindowHandle h) override { return ask("minimized", h).minimized; }
    bool has_owner(WindowHandle h) override { return ask("owner", h).owned; }
    bool is_tool_window(WindowHandle h) override { return ask("tool", h).tool; }
    bool is_cloaked(WindowHandle h) override { return ask("cloaked", h).cloaked; }
    std::uint32_t process_id(WindowHandle h) override { return ask("process", h).process; }
    std::uint32_t own_process_id() override { return own_process; }
    std::optional<std::string> image_path(std::uint32_t process) override {
        ++lookups[process];
        const auto found = paths.find(process);
        return found == paths.end() ? std::nullopt : found->second;
    }
    video::ScreenRect rectangle(WindowHandle h) override { return find(h).rect; }
    std::optional<video::MonitorRef> nearest_monitor(WindowHandle h) override {
        return find(h).monitor_readable ? std::optional(screen) : std::nullopt;
    }
    std::u16string title(WindowHandle h) override { return find(h).title; }
    bool is_maximized(WindowHandle h) override { return find(h).maximized; }
    bool exclusive_fullscreen() override { return false; }

  private:
    const FakeWindow& ask(const char* fact, WindowHandle h) {
        asked.push_back(fact);
        return find(h);
    }
    const FakeWindow& find(WindowHandle h) {
        for (const FakeWindow& w : windows) {
            if (WindowHandle{w.id} == h) {
                return w;
            }
        }
        // Asking about a handle that is not in the list throws, so a stray query fails the test.
        throw std::logic_error("unknown window");
    }
};

// A window of `process`, changed by `tweak`.
FakeWindow window(std::uint64_t id, std::uint32_t process,
                  const std::function<void(FakeWindow&)>& tweak = {}) {
    FakeWindow w;
    w.id = id;
    w.process = process;
    // An empty tweak keeps the defaults.
    if (tweak) {
        tweak(w);
    }
    return w;
}

std::vector<std::uint64_t> listed_ids(const WindowSnapshot& snapshot) {
    std::vector<std::uint64_t> ids;
    for (const TopWindow& w : snapshot.windows) {
        ids.push_back(static_cast<std::uint64_t>(w.hwnd));
    }
    return ids;
}

TEST(TakeSnapshot, ListsOnlyPlainWindowsOfOtherReadableProcessesInOrder) {
    FakeWindowSystem system;
    system.paths = {{10, "C:\\Games\\cs2.exe"}, {11, "C:\\Tools\\a.exe"}, {12, std::nullopt}};
    // Windows 2 to 6 each fail one filter, 7 belongs to own_process, 8 has process 0 and 9's path
    // cannot be read. That leaves 1 and 10, in stacking order.
    system.windows = {
        window(1, 10),
        window(2, 10, [&](FakeWindow& w) { w.visible = false; }),
        window(3, 10, [&](FakeWindow& w) { w.minimized = true; }),
        window(4, 10, [&](FakeWindow& w) { w.owned = true; }),
        window(5, 10, [&](FakeWindow& w) { w.tool = true; }),
        window(6, 10, [&](FakeWindow& w) { w.cloaked = true; }),
        window(7, 1),   // our own
        window(8, 0),   // no process
        window(9, 12),  // path cannot be read
        window(10, 11, [&](FakeWindow& w) { w.maximized = true; }),
    };
    ImagePathCache cache;
    const WindowSnapshot snapshot = take_snapshot(system, cache);
    EXPECT_EQ(listed_ids(snapshot), (std::vector<std::uint64_t>{1, 10}));
    EXPECT_EQ(snapshot.windows[0].exe, "C:\\Games\\cs2.exe");
    EXPECT_EQ(snapshot.windows[0].title, "window");
    EXPECT_EQ(snapshot.windows[0].monitor, "\\\\.\\DISPLAY1");
    EXPECT_FALSE(snapshot.windows[0].maximized);
    EXPECT_TRUE(snapshot.windows[1].maximized);
    EXPECT_FALSE(snapshot.foreground) << "no foreground window, yet the list is filled";
    EXPECT_EQ(system.lookups[1], 0) << "our own process is never looked up";
}

TEST(TakeSnapshot, AsksTheFiltersInOrderAndStopsAtTheFirstThatFails) {
    FakeWindowSystem system;
    system.windows = {window(1, 10, [&](FakeWindow& w) { w.tool = true; })};
    ImagePathCache cache;
    (void)take_snapshot(system, cache);
    // The tool fact fails, so neither cloaked nor process is asked. The filters therefore run
    // before the process is looked up.
    EXPECT_EQ(system.asked, (std::vector<std::string>{"visible", "minimized", "owner", "tool"}));
}

TEST(TakeSnapshot, RemembersProcessesWhileTheyShowAWindowFailuresIncluded) {
    FakeWindowSystem system;
    system.paths = {{10, "/games/cs2"}, {12, std::nullopt}};
    // Windows 2 and 3 share process 12, whose path read fails. That failure is remembered in the
    // cache just like a success.
    system.windows = {window(1, 10), window(2, 12), window(3, 12)};
    ImagePathCache cache;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(listed_ids(take_snapshot(system, cache)), (std::vector<std::uint64_t>{1}));
    }
    EXPECT_EQ(system.lookups[10], 1);
    EXPECT_EQ(system.lookups[12], 1) << "a failing process is opened once over three calls";

    system.windows = {window(1, 10)};  // process 12's windows closed
    (void)take_snapshot(system, cache);
    EXPECT_EQ(cache.paths.count(12), 0u) << "pruned after its last window closed";

    // The path is readable now, and because the entry was pruned, the next snapshot reads it
    // again, so window 4 is listed.
    system.paths[12] = "/games/back";
    system.windows.push_back(window(4, 12));
    EXPECT_EQ(listed_ids(take_snapshot(system, cache)), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(system.lookups[12], 2) << "read again when it returns";
}

TEST(TakeSnapshot, FullscreenWhenTheWindowCoversItsMonitor) {
    struct Case {
        video::ScreenRect rect;
        bool monitor_readable;
        bool fullscreen;
    };
    // Full screen means the rectangle covers the monitor's whole rectangle. Equal or larger
    // passes, and one pixel short on either axis fails. With no monitor the window is still
    // listed, but not as full screen.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, true, true},    // exactly the monitor
        {{0, 0, 1919, 1080}, true, false},   // one pixel narrower
        {{-8, -8, 1928, 1088}, true, true},  // larger than the monitor
        {{0, 0, 1920, 1040}, true, false},   // maximized above a taskbar
        {{0, 0, 1920, 1080}, false, false},  // monitor unreadable
    };
    for (const Case& c : cases) {
        FakeWindowSystem system;
        system.paths = {{10, "/games/cs2"}};
        system.windows = {window(1, 10, [&](FakeWindow& w) {
            w.rect = c.rect;
            w.monitor_readable = c.monitor_readable;
        })};
        ImagePathCache cache;
        const WindowSnapshot snapshot = take_snapshot(system, cache);
        ASSERT_EQ(snapshot.windows.size(), 1u);
        EXPECT_EQ(snapshot.windows[0].fullscreen, c.fullscreen)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        EXPECT_EQ(snapshot.windows[0].monitor.has_value(), c.monitor_readable);
    }
}

TEST(ListedTitle, CutsTo255UnitsWithoutLeavingHalfAPair) {
    const std::u16string long_title(300, u'x');
    EXPECT_EQ(listed_title(long_title), std::string(255, 'x'));

    // The surrogate pair would take units 255 and 256, so it cannot be kept whole. The cut leaves
    // 254 x's and the expected three bytes instead of half a pair.
    std::u16string pair_across = std::u16string(254, u'x') + u"\U0001F3AE" + u"tail";
    EXPECT_EQ(listed_title(pair_across), std::string(254, 'x') + "\xEF\xBF\xBD");

    // Here the pair ends at unit 255 and fits, so it is kept whole as its four UTF-8 bytes, and
    // only the following text is dropped.
    std::u16string pair_inside = std::u16string(253, u'x') + u"\U0001F3AE" + u"tail";
    EXPECT_EQ(listed_title(pair_inside), std::string(253, 'x') + "\xF0\x9F\x8E\xAE");
}

}  // namespace
}  // namespace nurvo::desktop
