// The application's loop on Windows: a message loop on the main thread. Posted closures reach a
// hidden window, not the thread: thread messages are lost while a modal loop (a menu, a message
// box) runs. The window is a hidden top-level one, not message-only: only top-level windows hear
// that the user's session ends (WM_ENDSESSION), and the program must shut down before it returns.
// A console's close, log-off and shutdown events reach the same exit.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "core/os/win/last_error.h"
#include "core/os/win/own_window.h"
#include "shell/app_loop.h"

namespace nurvo::app {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr UINT ready_message = WM_APP + 2;
constexpr UINT exit_signal_message = WM_APP + 3;
constexpr wchar_t window_class[] = L"Nurvo.AppLoop";

// This process's loop window, found by its class: the console handler has no context of its own.
HWND own_loop_window() noexcept {
    return os::own_window(window_class);
}

// Runs on a thread of its own. The exit runs on the loop; a close, log-off or shutdown ends the
// process when this returns, so it waits for the loop's exit to end the process first.
BOOL WINAPI on_console_event(DWORD event) {
    HWND window = own_loop_window();
    if (window == nullptr) {
        return FALSE;
    }
    ::PostMessageW(window, exit_signal_message, 0, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::Sleep(INFINITE);
    }
    return TRUE;
}

class WinLoop final : public Loop {
  public:
    explicit WinLoop(HWND window) : window_(window) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    WinLoop(const WinLoop&) = delete;
    WinLoop& operator=(const WinLoop&) = delete;
    ~WinLoop() override {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }

    int run(const LoopCalls& calls) override {
        calls_ = calls;
        running_ = true;
        ::SetConsoleCtrlHandler(&on_console_event, TRUE);
        ::PostMessageW(window_, ready_message, 0, 0);
        MSG message{};
        int code = 0;
        for (;;) {
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                code = static_cast<int>(message.wParam);
                break;
            }
            if (got == -1) {
                code = 1;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        running_ = false;
        ::SetConsoleCtrlHandler(&on_console_event, FALSE);
        return code;
    }

    void wake() noexcept override { ::PostMessageW(window_, wake_message, 0, 0); }

    void quit(int code) override { ::PostQuitMessage(code); }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* loop = reinterpret_cast<WinLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (loop != nullptr && loop->running_) {
            if (message == wake_message) {
                loop->calls_.drain();
                return 0;
            }
            if (message == ready_message) {
                loop->calls_.ready();
                return 0;
            }
            if (message == exit_signal_message) {
                loop->calls_.exit_signal();
                return 0;
            }
            // The session ends once this returns: the shutdown runs now, not from the queue.
            if (message == WM_ENDSESSION && wparam != FALSE) {
                loop->calls_.exit_signal();
                return 0;
            }
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

  private:
    HWND window_;
    LoopCalls calls_;
    bool running_ = false;
};

}  // namespace

void prepare_process() noexcept {}

// A console's events reach the loop once it runs; before, the program has started nothing that
// ending it outright would lose.
void hold_exit_signals() noexcept {}

Result<std::unique_ptr<Loop>> native_loop() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = &WinLoop::procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = window_class;
    ::RegisterClassExW(&type);  // already registered by an earlier loop is fine
    // WS_EX_TOOLWINDOW keeps the never-shown window out of the task switcher.
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr) {
        Error error = os::last_error();
        error.message = "cannot create the application's message window: " + error.message;
        return fail(std::move(error));
    }
    return std::unique_ptr<Loop>(std::make_unique<WinLoop>(window));
}

}  // namespace nurvo::app
