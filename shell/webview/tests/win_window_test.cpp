// The WebView2 host's frameless Win32 window under Wine, without a web view: its minimum size,
// the pages' window commands (maximize, full screen, minimize, close) going there and back, its
// colour, the taskbar flash when Windows refuses the focus, and its size on a small screen.
#include <gtest/gtest.h>
#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "shell/webview/win/web_window.h"
#include "shell/window/window.h"

namespace nurvo::webview::win {
namespace {

// Tests that need a real window skip when the screen width is 0.
bool can_make_windows() {
    return ::GetSystemMetrics(SM_CXSCREEN) > 0;
}

// The reply's success flag and its JSON text.
struct Answer {
    bool ok = false;
    std::string json;
};

// Runs a page command and returns its answer.
Answer command(WebWindow& window, std::string_view name,
               json::Value args = json::Value::object({})) {
    // The Reply keeps its own copy of this pointer, so the slot stays valid however long the Reply
    // lives. The test expects host_command to answer before it returns; otherwise value_or gives
    // an Answer with ok false and empty JSON.
    auto answer = std::make_shared<std::optional<Answer>>();
    window.host_command(name, args, Reply([answer](bool ok, std::string json) {
                            *answer = Answer{ok, std::move(json)};
                        }));
    EXPECT_TRUE(answer->has_value()) << name;
    return answer->value_or(Answer{});
}

// Hands posted messages (WM_CLOSE) to the window.
void pump() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Builds the {"on": bool} arguments that host:window.set_fullscreen reads.
json::Value fullscreen(bool on) {
    json::Member member;
    member.key = "on";
    member.value = json::Value::boolean(on);
    return json::Value::object({member});
}

// The outer size of the window, frame included.
SIZE size_of(HWND window) {
    RECT bounds{};
    ::GetWindowRect(window, &bounds);
    return SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top};
}

// Records what the window reports through its callbacks. The callbacks capture `this`, so a Frame
// must stay where it was built.
struct Frame {
    std::vector<window::WindowEventKind> events;
    int destroyed = 0;
    std::vector<HWND> foreground_asks;
    std::vector<FLASHWINFO> flashes;
    // What the stubbed set_foreground answers. FALSE stands for Windows refusing to bring the
    // window forward.
    BOOL foreground_answer = TRUE;
    std::shared_ptr<WebWindow> window;

    Frame() {
        FrameOptions options;
        options.label = "main";
        options.title = "Nurvo";
        options.background = window::dark_colour;
        options.inner_size = {1440, 900};
        options.minimum_inner_size = {960, 640};
        options.on_event = [this](window::WindowEventKind kind) { events.push_back(kind); };
        options.on_destroyed = [this] { ++destroyed; };
        options.foreground.set_foreground = [this](HWND handle) {
            foreground_asks.push_back(handle);
            return foreground_answer;
        };
        options.foreground.flash = [this](const FLASHWINFO& info) {
            flashes.push_back(info);
            return TRUE;
        };
        // On failure, `window` stays null; each test checks it before using it.
        Result<std::shared_ptr<WebWindow>> made = WebWindow::create(std::move(options));
        EXPECT_TRUE(made) << (made ? "" : made.error().message);
        if (made) {
            window = *made;
        }
    }
    // Converts logical pixels to physical pixels at the window's DPI. At 144 DPI, for example,
    // MulDiv(960, 144, 96) gives 1440.
    int scaled(int logical) const {
        return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(window->handle())), 96);
    }
};

TEST(WebWindowFrame, HiddenFramelessAndNeverSmallerThanItsMinimum) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    Frame frame;
    ASSERT_TRUE(frame.window);
    HWND handle = frame.window->handle();
    // A newly created window is not shown.
    EXPECT_EQ(frame.window->is_visible(), false);
    wchar_t title[16] = {};
    ::GetWindowTextW(handle, title, 16);
    EXPECT_EQ(std::wstring(title), L"Nurvo");

    ::SetWindowPos(handle, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The request for 300 x 200 is raised to the minimum inner size of 960 x 640, scaled by DPI.
    const SIZE shrunk = size_of(handle);
    EXPECT_EQ(shrunk.cx, frame.scaled(960));
    EXPECT_EQ(shrunk.cy, frame.scaled(640));
    // No frame and no title bar: the page has the whole window.
    RECT client{};
    ::GetClientRect(handle, &client);
    // The client area equals the window rectangle, so there are no borders or caption.
    EXPECT_EQ(client.right - client.left, shrunk.cx);
    EXPECT_EQ(client.bottom - client.top, shrunk.cy);
    EXPECT_FALSE(frame.events.empty());
    // The shrink is reported as the last event.
    EXPECT_EQ(frame.events.back(), window::WindowEventKind::resized);
}

// On the tests' screen (1280 x 720) less a taskbar the window does not fit: it opens fitted to the
// primary monitor's work area, centred, above the taskbar; where it fits, at its own size.
TEST(WebWindowFrame, OpensAtItsSizeWhereItFitsElseFittedToTheWorkArea) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    // A taskbar 40 pixels high at the bottom of the primary monitor.
    RECT before{};
    ASSERT_NE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &before, 0), FALSE);
    RECT work = before;
    // The work area is reduced by 40 pixels from the bottom before the window is created. It is
    // restored right after, so other tests see the original area.
    work.bottom -= 40;
    ASSERT_NE(::SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0), FALSE);
    Frame frame;
    ::SystemParametersInfoW(SPI_SETWORKAREA, 0, &before, 0);
    // Checked only after the work area is restored, so a failure here cannot leave it changed.
    ASSERT_TRUE(frame.window);
    const LONG room_x = work.right - work.left;
    const LONG room_y = work.bottom - work.top;
    RECT bounds{};
    ::GetWindowRect(frame.window->handle(), &bounds);
    const LONG width = bounds.right - bounds.left;
    const LONG height = bounds.bottom - bounds.top;
    // If the window fits, it keeps its requested size and the placement checks below do not apply.
    if (frame.scaled(1440) <= room_x && frame.scaled(900) <= room_y) {
        EXPECT_EQ(width, frame.scaled(1440));
        EXPECT_EQ(height, frame.scaled(900));
        return;
    }
    // The size is clamped to the room available but never below the minimum. For example, at 96
    // DPI on 1280 x 720 with the 40-pixel taskbar, the room is 1280 x 680. The width is max(960,
    // min(1440, 1280)) = 1280, and the height is max(640, min(900, 680)) = 680.
    EXPECT_EQ(width, std::max<LONG>(frame.scaled(960), std::min<LONG>(frame.scaled(1440), room_x)));
    EXPECT_EQ(height, std::max<LONG>(frame.scaled(640), std::min<LONG>(frame.scaled(900), room_y)));
    // The window is centred in the work area, and the max with 0 keeps it from starting left of or
    // above the area. In the example above, left is work.left + 0.
    EXPECT_EQ(bounds.left, work.left + std::max<LONG>(0, (room_x - width) / 2));
    EXPECT_EQ(bounds.top, work.top + std::max<LONG>(0, (room_y - height) / 2));
    // The window stays inside the work area unless the minimum size alone pushes it out.
    EXPECT_LE(bounds.right, std::max(work.right, bounds.left + frame.scaled(960)));
    EXPECT_LE(bounds.bottom, std::max(work.bottom, bounds.top + frame.scaled(640)));
}

TEST(WebWindowFrame, MaximizeFullScreenAndMinimizeGoThereAndBack) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    Frame frame;
    ASSERT_TRUE(frame.window);
    WebWindow& window = *frame.window;
    HWND handle = window.handle();
    // Showing the window first, so that maximize, minimize and full screen act on a visible
    // window.
    ASSERT_TRUE(window.show());
    EXPECT_EQ(window.is_visible(), true);
    ::SetWindowPos(handle, nullptr, 10, 10, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    // Saved so the test can compare the rectangle after leaving full screen.
    RECT normal{};
    ::GetWindowRect(handle, &normal);

    // The answer is JSON text, so the test compares against the literal strings "true" and
    // "false".
    EXPECT_EQ(command(window, "host:window.is_maximized").json, "false");
    EXPECT_TRUE(command(window, "host:window.toggle_maximize").ok);
    EXPECT_NE(::IsZoomed(handle), FALSE);
    EXPECT_EQ(command(window, "host:window.is_maximized").json, "true");
    // The internal toggle undoes the maximize just as the public toggle would.
    EXPECT_TRUE(command(window, "host:window.internal_toggle_maximize").ok);
    EXPECT_EQ(::IsZoomed(handle), FALSE);
    EXPECT_EQ(command(window, "host:window.is_maximized").json, "false");

    // Full screen covers the whole monitor rectangle, not just the work area, and switches the
    // window to the WS_POPUP style.
    EXPECT_TRUE(command(window, "host:window.set_fullscreen", fullscreen(true)).ok);
    EXPECT_TRUE(window.is_fullscreen());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT covered{};
    ::GetWindowRect(handle, &covered);
    EXPECT_TRUE(::EqualRect(&covered, &monitor.rcMonitor));
    EXPECT_NE(::GetWindowLongPtrW(handle, GWL_STYLE) & WS_POPUP, 0);
    // Leaving full screen restores both the saved rectangle and the style without WS_POPUP.
    EXPECT_TRUE(command(window, "host:window.set_fullscreen", fullscreen(false)).ok);
    EXPECT_FALSE(window.is_fullscreen());
    RECT back{};
    ::GetWindowRect(handle, &back);
    EXPECT_TRUE(::EqualRect(&back, &normal));
    EXPECT_EQ(::GetWindowLongPtrW(handle, GWL_STYLE) & WS_POPUP, 0);

    EXPECT_TRUE(command(window, "host:window.minimize").ok);
    EXPECT_EQ(window.is_minimized(), true);
    // unminimize leaves the window visible and no longer minimized.
    ASSERT_TRUE(window.unminimize());
    EXPECT_EQ(window.is_minimized(), false);
    EXPECT_EQ(window.is_visible(), true);
}

TEST(WebWindowFrame, ClosingFromThePageDestroysTheWindowAfterTheAnswer) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    Frame frame;
    ASSERT_TRUE(frame.window);
    ASSERT_TRUE(frame.window->show());
    // Close answers at once with JSON null.
    const Answer answer = command(*frame.window, "host:window.close");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    // Destruction comes from the posted WM_CLOSE, so nothing has been destroyed until messages are
    // pumped.
    EXPECT_EQ(frame.destroyed, 0);  // the answer went first
    // Dispatching the posted WM_CLOSE destroys the window.
    pump();
    EXPECT_EQ(frame.destroyed, 1);
    EXPECT_EQ(frame.events.back(), window::WindowEventKind::destroyed);
    EXPECT_FALSE(frame.window->is_visible());
    // Once destroyed, the window has no handle to bring forward.
    EXPECT_EQ(frame.window->set_foreground(), window::Foreground::no_handle);
    // Commands on a closed window answer with the error text as a JSON string.
    EXPECT_EQ(command(*frame.window, "host:window.minimize").json, "\"the window is closed\"");
}

TEST(WebWindowFrame, ARefusedForegroundFlashesTheTaskbarButtonUntilTheWindowComesForward) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    Frame frame;
    ASSERT_TRUE(frame.window);
    // The stub now refuses the foreground request.
    frame.foreground_answer = FALSE;
    // bring_to_front shows the window, asks for the foreground exactly once, and flashes the
    // taskbar button when refused.
    window::bring_to_front(*frame.window);
    EXPECT_EQ(frame.window->is_visible(), true);
    ASSERT_EQ(frame.foreground_asks, std::vector<HWND>{frame.window->handle()});
    ASSERT_EQ(frame.flashes.size(), 1U);
    const FLASHWINFO& flash = frame.flashes[0];
    // These are the exact fields the window passes to the flash hook.
    EXPECT_EQ(flash.cbSize, 32U);
    EXPECT_EQ(flash.hwnd, frame.window->handle());
    EXPECT_EQ(flash.dwFlags, 0x0EU);
    EXPECT_EQ(flash.uCount, 0U);
    EXPECT_EQ(flash.dwTimeout, 0U);

    // When the request is granted, only the ask is recorded and the flash count stays at 1.
    frame.foreground_answer = TRUE;
    window::bring_to_front(*frame.window);
    EXPECT_EQ(frame.foreground_asks.size(), 2U);
    EXPECT_EQ(frame.flashes.size(), 1U);  // granted: no flash
}

TEST(WebWindowFrame, TheWindowsColourIsItsClassBrush) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    Frame frame;
    ASSERT_TRUE(frame.window);
    // Reads the colour of the window class's background brush.
    const auto brush_colour = [&frame] {
        LOGBRUSH brush{};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(
                         ::GetClassLongPtrW(frame.window->handle(), GCLP_HBRBACKGROUND)),
                     sizeof(brush), &brush);
        return brush.lbColor;
    };
    // The class brush matches the dark colour given in FrameOptions.
    EXPECT_EQ(brush_colour(), RGB(0x0A, 0x0A, 0x0A));
    // set_background replaces the class brush, so the next read shows the light colour.
    ASSERT_TRUE(window::set_background(*frame.window, window::light_colour));
    EXPECT_EQ(brush_colour(), RGB(0xFA, 0xFA, 0xFA));
}

}  // namespace
}  // namespace nurvo::webview::win
