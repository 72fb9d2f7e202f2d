// nurvo_test_windows: makes the windows the desktop-facts tests look for, prints one line per
// window ("name handle") and keeps them until its standard input closes:
//   plain       a normal window with a 300-character title
//   tool        a tool window
//   minimised   a window shown minimised
//   dialog      a window owned by "plain"
//   exact       a borderless window of exactly the primary monitor's size
//   narrower    the same, one pixel narrower
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

HWND make(const wchar_t* title, DWORD style, DWORD extended, int x, int y, int width, int height,
          HWND owner) {
    return ::CreateWindowExW(extended, L"NurvoTestWindow", title, style, x, y, width, height, owner,
                             nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int main() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"NurvoTestWindow";
    ::RegisterClassW(&window_class);

    const int screen_width = ::GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = ::GetSystemMetrics(SM_CYSCREEN);
    const std::wstring long_title(300, L'x');
    const HWND plain = make(long_title.c_str(), WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 200, nullptr);
    const HWND tool =
        make(L"tool", WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW, 20, 20, 200, 100, nullptr);
    const HWND minimised = make(L"minimised", WS_OVERLAPPEDWINDOW, 0, 30, 30, 200, 100, nullptr);
    const HWND dialog = make(L"dialog", WS_OVERLAPPEDWINDOW, 0, 40, 40, 200, 100, plain);
    const HWND exact = make(L"exact", WS_POPUP, 0, 0, 0, screen_width, screen_height, nullptr);
    const HWND narrower =
        make(L"narrower", WS_POPUP, 0, 0, 0, screen_width - 1, screen_height, nullptr);
    for (const HWND window : {plain, tool, dialog, exact, narrower}) {
        ::ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    ::ShowWindow(minimised, SW_SHOWMINNOACTIVE);

    const std::pair<const char*, HWND> named[] = {{"plain", plain},         {"tool", tool},
                                                  {"minimised", minimised}, {"dialog", dialog},
                                                  {"exact", exact},         {"narrower", narrower}};
    for (const auto& [name, window] : named) {
        std::printf("%s %llu\n", name,
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    }
    std::fflush(stdout);

    // Wait for the end of standard input while serving the windows' messages.
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread reader([done] {
        char buffer[64];
        DWORD read = 0;
        while (
            ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
            read > 0) {
        }
        ::SetEvent(done);
    });
    while (::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    reader.join();
    return 0;
}
