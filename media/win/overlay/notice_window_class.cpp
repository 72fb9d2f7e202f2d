/*
 * Runs the card's animation from Win32 timers on the thread that owns the card's window. A tick
 * timer advances that thread's NoticeAnimation and moves or fades the window on each tick. A hold
 * timer replaces ticking for hold_ms and then starts the tick timer again. The animation pointer
 * is thread_local and set through set_thread_animation, so each thread drives at most one
 * animation; when the pointer is null, a tick destroys the window. Destroying the window releases
 * the current notice under the window handle, clears the pointer and posts WM_QUIT to end the
 * thread's message loop.
 */
#include "media/win/overlay/notice_window_class.h"

#include <cstdint>
#include <mutex>

#include "media/overlay/current_notice.h"
#include "media/overlay/notice_desktop.h"

namespace nurvo::overlay {
namespace {

// The window procedure runs on the thread that created the window, so a per-thread pointer reaches
// the animation without storing it in the window.
thread_local NoticeAnimation* thread_animation = nullptr;

double now_ms() {
    SteadyNoticeClock clock;
    return clock.now_ms();
}

void move(HWND window, const NoticeFrame& frame) {
    POINT position{frame.x, frame.y};
    // Only position and alpha change; the picture given at creation stays, so no source DC or size
    // is passed.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, frame.alpha, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(window, nullptr, &position, nullptr, nullptr, nullptr, 0, &blend,
                          ULW_ALPHA);  // a failed frame is skipped
}

void on_tick(HWND window) {
    // No animation means the window outlived its card: ticking stops and the window is destroyed,
    // which ends the loop through WM_DESTROY.
    if (thread_animation == nullptr) {
        ::KillTimer(window, tick_timer);
        ::DestroyWindow(window);
        return;
    }
    const TickResult result = thread_animation->tick(now_ms());
    if (result.frame) {
        move(window, *result.frame);
    }
    // At start_hold the tick timer is replaced by the hold timer for hold_ms; at finished the
    // window is destroyed.
    if (result.outcome == TickOutcome::start_hold) {
        ::KillTimer(window, tick_timer);
        ::SetTimer(window, hold_timer, static_cast<UINT>(hold_ms), nullptr);
    } else if (result.outcome == TickOutcome::finished) {
        ::KillTimer(window, tick_timer);
        ::DestroyWindow(window);
    }
}

}  // namespace

void register_notice_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.style = 0;
        type.lpfnWndProc = wnd_proc;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = notice_class_name;
        ::RegisterClassExW(&type);  // a failure shows up when the window is made
    });
}

void set_thread_animation(NoticeAnimation* animation) noexcept {
    thread_animation = animation;
}

LRESULT CALLBACK wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            if (wparam == tick_timer) {
                on_tick(window);
                return 0;
            }
            if (wparam == hold_timer) {
                ::KillTimer(window, hold_timer);
                if (thread_animation != nullptr) {
                    thread_animation->hold_over(now_ms());
                }
                ::SetTimer(window, tick_timer, static_cast<UINT>(tick_ms), nullptr);
                return 0;
            }
            break;
        case WM_NCHITTEST:
            // Every hit test reports transparent, so clicks fall through to whatever lies beneath
            // the card.
            return HTTRANSPARENT;
        // The posted WM_QUIT makes GetMessageW in WinNoticeWindow::run return 0, so the loop ends
        // with the window; release uses the handle value that WinNoticeWindow::id() also returns.
        case WM_DESTROY:
            current_notice::release(reinterpret_cast<std::uintptr_t>(window));
            thread_animation = nullptr;
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace nurvo::overlay
