#pragma once
// For Windows test programs.

#include <windows.h>

namespace nurvo::testing {

// The first window of this process with `window_class` (and `title`, when given) among the
// children of `parent`: the top-level windows by default, HWND_MESSAGE for message-only windows.
// The tests run side by side under one Wine server and share its desktop, where a window of the
// same class may belong to another test's program.
inline HWND own_window(const wchar_t* window_class, const wchar_t* title = nullptr,
                       HWND parent = nullptr) {
    HWND window = nullptr;
    while ((window = ::FindWindowExW(parent, window, window_class, title)) != nullptr) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId()) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace nurvo::testing
