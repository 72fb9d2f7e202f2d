// The overlay notice on Windows (run under Wine): the GDI text mask, the card window, the icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "core/os/win/own_window.h"
#include "core/testing/captured_log.h"
#include "media/overlay/notice_engine.h"
#include "media/win/overlay/gdi_glyphs.h"
#include "media/win/overlay/win_notice_desktop.h"
#include "media/win/windows_platform.h"

namespace nurvo::overlay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounding box of the inked pixels of a mask, with their count. The defaults right = -1 and bottom
// = -1 make an empty box zero wide and zero tall (right − left + 1 = 0).
struct Ink {
    std::int32_t left = 0;
    std::int32_t right = -1;
    std::int32_t top = 0;
    std::int32_t bottom = -1;
    std::size_t pixels = 0;
    // Centre of the inked rows, counting both edge rows. For example, top 5 and bottom 16 give (5
    // + 16 + 1) / 2 = 11.0.
    double middle_y() const { return (top + bottom + 1) / 2.0; }
};

// Scans the columns from `from` up to `to`, excluding `to`; a negative `to` means the full width.
// A pixel counts as ink when its coverage is at least 64.
Ink ink_of(const GlyphMask& mask, std::int32_t from = 0, std::int32_t to = -1) {
    if (to < 0) {
        to = mask.width;
    }
    // Starting left at width and top at height lets the first hit shrink them. When nothing is
    // inked, pixels stays 0, left stays width and right stays -1.
    Ink ink{mask.width, -1, mask.height, -1, 0};
    for (std::int32_t y = 0; y < mask.height; ++y) {
        for (std::int32_t x = from; x < to; ++x) {
            if (mask.at(x, y) >= 64) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

// Uses a fresh GdiGlyphs for every call. A failed rasterize records a non-fatal failure with its
// message and returns an empty mask, so the caller's size or ink checks fail instead of
// dereferencing an error.
GlyphMask draw(std::string_view text, std::int32_t width, std::int32_t height, float size,
               bool bold) {
    GdiGlyphs glyphs;
    auto mask = glyphs.rasterize(text, width, height, size, bold);
    EXPECT_TRUE(mask) << (mask ? "" : mask.error().message);
    return mask ? std::move(*mask) : GlyphMask{};
}

// A zero screen width is taken to mean there is no display, and the window test is skipped.
bool can_make_windows() {
    return ::GetSystemMetrics(SM_CXSCREEN) > 0;
}

// Short bold text in a 218 × 22 box. Its ink must stay in the left half, must not touch the top or
// bottom row, and its rows must centre within 2 px of 11, which is 22 / 2.
TEST(GdiGlyphs, LineLiesInsideItsBoxCentredVertically) {
    const GlyphMask mask = draw("Clip saved", 218, 22, 15.5F, true);
    ASSERT_EQ(mask.coverage.size(), 218u * 22u);
    const Ink ink = ink_of(mask);
    ASSERT_GT(ink.pixels, 0u);
    EXPECT_GE(ink.left, 0);
    EXPECT_LT(ink.right, 218 / 2);
    EXPECT_GT(ink.top, 0);
    EXPECT_LT(ink.bottom, 21);
    EXPECT_NEAR(ink.middle_y(), 11.0, 2.0);
}

TEST(GdiGlyphs, TooLongATitleEndsWithAnEllipsisAndAmpersandsShow) {
    const std::string title = "Clip saved from a game with a very long name indeed";
    // First shows that this title is wider than the box when given room, so the 218-wide rendering
    // below really has to cut it.
    ASSERT_GT(ink_of(draw(title, 2000, 22, 15.5F, true)).right, 218);
    const GlyphMask cut = draw(title, 218, 22, 15.5F, true);
    const Ink ink = ink_of(cut);
    EXPECT_GT(ink.right, 218 / 2);
    // The cut line must end before the box's last column.
    EXPECT_LT(ink.right, 218 - 1);
    const Ink dots = ink_of(cut, ink.right - 10, ink.right + 1);
    EXPECT_LE(dots.bottom - dots.top + 1, (ink.bottom - ink.top + 1) / 3);

    const Ink with = ink_of(draw("A&B", 218, 22, 15.5F, true));
    const Ink without = ink_of(draw("AB", 218, 22, 15.5F, true));
    // "A&B" must be more than 5 px wider than "AB". This holds only if the ampersand is drawn as a
    // glyph rather than consumed.
    EXPECT_GT(with.right - with.left, without.right - without.left + 5);
}

TEST(GdiGlyphs, CjkTextDrawsInkAndEmptyTextNone) {
    EXPECT_GT(ink_of(draw("原神 · 0:30", 218, 20, 13.0F, false)).pixels, 0u);
    EXPECT_EQ(ink_of(draw("", 218, 20, 13.0F, false)).pixels, 0u);
}

// The test program itself must carry an icon resource with ID 1.
TEST(NoticeIcon, TheProgramCarriesIcon1) {
    EXPECT_NE(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)), nullptr);
}

// Finds the card window of this process.
HWND own_card() {
    return nurvo::os::own_window(L"NurvoSavedOverlay", L"Nurvo");
}

// The card is made on another thread, so this polls every 5 ms for up to 5 s. It returns null if
// no card appears in time.
HWND find_card() {
    HWND found = nullptr;
    const auto deadline = Clock::now() + 5s;
    while (found == nullptr && Clock::now() < deadline) {
        found = own_card();
        if (found == nullptr) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return found;
}

// The plainest peer of the card's schedule: a layered window of the card's size on a thread of
// its own, with the same timers (15 ms ticks through 240 ms, one 3 s wait, 15 ms ticks through
// 200 ms) and the same window update each tick, but no text. Run beside the card it meets the
// same load, so its span is what this machine makes of that schedule.
struct PeerSchedule {
    // Start of the current phase. It is set when the schedule is made and reset only on entering
    // the leaving phase, because the hold phase lasts a single timer tick.
    Clock::time_point phase_start = Clock::now();
    int phase = 0;  // entering, holding, leaving
};

// The schedule pointer comes from the window's user data. Each tick re-applies the position with
// constant alpha 200 and then moves the phase on. Destroying the window posts WM_QUIT, which ends
// the message loop in peer_schedule_seconds.
LRESULT CALLBACK peer_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* schedule = reinterpret_cast<PeerSchedule*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_TIMER && schedule != nullptr) {
        const auto elapsed = Clock::now() - schedule->phase_start;
        POINT position{40, 40};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA};
        ::UpdateLayeredWindow(window, nullptr, &position, nullptr, nullptr, nullptr, 0, &blend,
                              ULW_ALPHA);
        // The phases add up to at least 240 ms + 3000 ms + 200 ms = 3.44 s.
        if (schedule->phase == 0 && elapsed >= 240ms) {
            ::KillTimer(window, 1);
            ::SetTimer(window, 2, 3000, nullptr);
            schedule->phase = 1;
        } else if (schedule->phase == 1) {
            ::KillTimer(window, 2);
            ::SetTimer(window, 1, 15, nullptr);
            schedule->phase = 2;
            schedule->phase_start = Clock::now();
        } else if (schedule->phase == 2 && elapsed >= 200ms) {
            ::KillTimer(window, 1);
            ::DestroyWindow(window);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Returns the wall time from before class registration to the end of the message loop, or -1 when
// the window cannot be made. The test asserts the result is positive.
double peer_schedule_seconds() {
    const auto start = Clock::now();
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = peer_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"NurvoTestSchedulePeer";
    ::RegisterClassExW(&type);
    HWND window = ::CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
        type.lpszClassName, L"peer", WS_POPUP, 40, 40, 336, 96, nullptr, nullptr, type.hInstance,
        nullptr);
    if (window == nullptr) {
        return -1.0;
    }
    // Its picture, once: a 336 × 96 premultiplied bitmap, as the card's.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 336;
    // A negative height makes the DIB top-down.
    info.bmiHeader.biHeight = -96;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    POINT origin{0, 0};
    POINT position{40, 40};
    SIZE size{336, 96};
    // This first update gives the window its size and picture at constant alpha 0. The per-tick
    // updates then pass no device context, only a position and an alpha, so the window keeps this
    // picture.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 0, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(window, screen, &position, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // The schedule lives in this stack frame. The pointer the window holds stays valid because the
    // loop below runs until the window is destroyed.
    PeerSchedule schedule;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&schedule));
    ::ShowWindow(window, SW_SHOWNOACTIVATE);
    ::SetTimer(window, 1, 15, nullptr);
    MSG message;
    // The loop stops on WM_QUIT, where GetMessageW returns 0, and on an error, where it returns
    // -1. It runs this thread's own timers.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(WindowsNotice, LayeredCardWindowComesAndGoes) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    // The log is fresh before the notice is shown, so the loop at the end sees only this notice's
    // records.
    auto& log = nurvo::testing::CapturedLog::fresh();
    OverlayNotice notice;
    notice.title = "Clip saved";
    notice.detail = "Desktop · 0:30";
    notice.sound = false;
    notice.forced = true;  // whatever window is in front
    std::atomic<double> seconds{0.0};
    // Made first, so the measured span is the card's own and not the platform's start-up.
    const media::WindowsPlatform platform;
    std::atomic<double> peer_seconds{0.0};
    // The peer starts before the card so that both meet the same load.
    std::thread peer([&] { peer_seconds = peer_schedule_seconds(); });
    const auto start = Clock::now();
    // show_notice returns only when the card is gone, so `seconds` spans the card's whole life
    // from `start`.
    std::thread shown([&] {
        platform.show_notice(notice);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    const HWND card = find_card();
    const double shown_after = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_NE(card, nullptr);
    RECT rect{};
    ASSERT_TRUE(::GetWindowRect(card, &rect));
    // Allows for display scaling by inferring the scale from the width. For example, a width of
    // 420 gives scale 1.25, and the height must then be 120.
    const double scale = rect.right - rect.left == 336 ? 1.0 : (rect.right - rect.left) / 336.0;
    EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(336 * scale));
    EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(96 * scale));
    const auto styles = static_cast<DWORD>(::GetWindowLongPtrW(card, GWL_EXSTYLE));
    const DWORD expected =
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
    // Only the required extended styles are checked; other bits may be set as well.
    EXPECT_EQ(styles & expected, expected);
    shown.join();
    peer.join();
    // Its phases' 3.44 s at the least; at most a second more than the peer beside it, which
    // takes about 3.6 s here and more on a busy machine (a hold 1.5 s too long still fails).
    std::cout << "card " << seconds.load() << " s (shown after " << shown_after
              << " s), its schedule alone " << peer_seconds.load() << " s\n";
    ASSERT_GT(peer_seconds.load(), 0.0) << "the peer window could not be made";
    EXPECT_GE(seconds.load(), 3.3);
    // The upper bound follows the peer's measured span rather than a fixed time, so a slow machine
    // does not fail the test.
    EXPECT_LE(seconds.load(), peer_seconds.load() + 1.0);
    // No card window may be left once show_notice has returned.
    EXPECT_EQ(own_card(), nullptr);

    bool logged = false;
    for (const auto& record : log.records()) {
        // Only the log target and the start of the message are compared; the text after "at " may
        // be anything.
        if (record.target == "nurvo_media::win::overlay" &&
            record.message.starts_with("overlay: \"Clip saved\" · Desktop · 0:30 at ")) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace nurvo::overlay
