/*
 * Implements the notice desktop on Win32. create_window makes a layered card window, paints the
 * spec's picture into it once at the first frame and wraps it in WinNoticeWindow. show hands that
 * window its animation through set_thread_animation and starts the tick timer, and run pumps the
 * thread's messages until WM_QUIT. The other methods answer placement questions (the foreground
 * window's process, exclusive full screen, the monitor's rectangle and DPI), play sounds and post
 * close requests. A window's id is its HWND value, which request_close turns back into a handle.
 */
#include "media/win/overlay/win_notice_desktop.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstring>

#include "media/overlay/geometry.h"
#include "media/win/overlay/notice_balloon.h"
#include "media/win/overlay/notice_window_class.h"
#include "media/win/overlay/win32_error.h"

namespace nurvo::overlay {
namespace {

// WS_EX_LAYERED is what lets UpdateLayeredWindow place and fade the window; WS_EX_TRANSPARENT,
// together with the HTTRANSPARENT hit test, lets clicks pass through.
constexpr DWORD card_styles =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

video::ScreenRect screen_rect(const RECT& rect) {
    return video::ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

class WinNoticeWindow final : public NoticeWindow {
  public:
    explicit WinNoticeWindow(HWND window) : window_(window) {}
    WinNoticeWindow(const WinNoticeWindow&) = delete;
    WinNoticeWindow& operator=(const WinNoticeWindow&) = delete;

    // Destroying the window posts WM_QUIT from wnd_proc; that quit message is taken off the queue
    // so a later message loop on this thread does not end at once.
    ~WinNoticeWindow() override {
        set_thread_animation(nullptr);
        if (::IsWindow(window_)) {
            ::DestroyWindow(window_);
            MSG quit;
            ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        }
    }

    std::uint64_t id() const override { return reinterpret_cast<std::uintptr_t>(window_); }

    void show(NoticeAnimation& animation) override {
        set_thread_animation(&animation);
        ::ShowWindow(window_, SW_SHOWNOACTIVATE);
        ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        ::SetTimer(window_, tick_timer, static_cast<UINT>(tick_ms), nullptr);
    }

    void run() override {
        MSG message;
        // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

  private:
    HWND window_;
};

}  // namespace

// SND_MEMORY makes the pointer a WAV image in memory rather than a name; with SND_ASYNC, the bytes
// must stay alive while the sound plays.
void WinNoticeDesktop::play_sound(std::span<const std::uint8_t> wav) {
    ::PlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), nullptr,
                 SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
}

bool WinNoticeDesktop::own_window_in_front() {
    HWND front = ::GetForegroundWindow();
    if (front == nullptr) {
        return false;
    }
    DWORD process = 0;
    ::GetWindowThreadProcessId(front, &process);
    return process == ::GetCurrentProcessId();
}

bool WinNoticeDesktop::exclusive_fullscreen() {
    QUERY_USER_NOTIFICATION_STATE state{};
    // Only the Direct3D exclusive full-screen state counts; a failing query counts as not full
    // screen.
    return ::SHQueryUserNotificationState(&state) == S_OK && state == QUNS_RUNNING_D3D_FULL_SCREEN;
}

NoticeScreen WinNoticeDesktop::screen() {
    HWND front = ::GetForegroundWindow();
    // With no foreground window, MONITOR_DEFAULTTOPRIMARY falls back to the primary monitor.
    HMONITOR monitor = ::MonitorFromWindow(front, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    NoticeScreen screen;
    if (::GetMonitorInfoW(monitor, &info)) {
        std::optional<video::ScreenRect> front_rect;
        RECT rect;
        if (front != nullptr && ::GetWindowRect(front, &rect)) {
            front_rect = screen_rect(rect);
        }
        screen.reference =
            reference_rect(screen_rect(info.rcMonitor), screen_rect(info.rcWork), front_rect);
    } else {
        // Without monitor info, the rectangle runs from the origin to the primary screen's width
        // and height, taken as right and bottom.
        screen.reference = video::ScreenRect{0, 0, ::GetSystemMetrics(SM_CXSCREEN),
                                             ::GetSystemMetrics(SM_CYSCREEN)};
    }
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    // If the DPI query fails, screen.dpi keeps NoticeScreen's default.
    if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == S_OK) {
        screen.dpi = dpi_x;
    }
    return screen;
}

Result<std::unique_ptr<NoticeWindow>> WinNoticeDesktop::create_window(
    const NoticeWindowSpec& spec) {
    register_notice_class();
    HWND window = ::CreateWindowExW(card_styles, notice_class_name, L"Nurvo", WS_POPUP,
                                    spec.first_frame.x, spec.first_frame.y, spec.width, spec.height,
                                    nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        return fail(win32_failure("CreateWindowExW"));
    }
    // The screen DC and the memory DC exist only to hand the picture to UpdateLayeredWindow, and
    // every path below releases both.
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    auto dib = create_dib(memory, spec.width, spec.height);
    if (!dib) {
        ::DestroyWindow(window);
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
        return fail(std::move(dib.error()));
    }
    // All of spec.picture is copied, so its size has to fit the width-by-height DIB.
    std::memcpy(dib->pixels, spec.picture.data(), spec.picture.size());
    HGDIOBJ old = ::SelectObject(memory, dib->bitmap);
    POINT position{spec.first_frame.x, spec.first_frame.y};
    SIZE size{spec.width, spec.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, spec.first_frame.alpha, AC_SRC_ALPHA};
    const BOOL drawn = ::UpdateLayeredWindow(window, screen, &position, &size, memory, &source, 0,
                                             &blend, ULW_ALPHA);
    // The error text is taken now, before the cleanup calls below can change the thread's last
    // error.
    const std::string failure = drawn ? std::string() : win32_failure("UpdateLayeredWindow");
    // The layered window keeps its own copy of the picture.
    ::SelectObject(memory, old);
    ::DeleteObject(dib->bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!drawn) {
        ::DestroyWindow(window);
        return fail(failure);
    }
    return std::make_unique<WinNoticeWindow>(window);
}

// Posting returns at once from any thread; WM_CLOSE's default handling destroys the window, which
// ends the card's message loop.
void WinNoticeDesktop::request_close(std::uint64_t window) {
    ::PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), WM_CLOSE, 0, 0);
}

void WinNoticeDesktop::show_balloon(const OverlayNotice& notice) {
    overlay::show_balloon(notice);
}

}  // namespace nurvo::overlay
