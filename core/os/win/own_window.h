#pragma once
// This process's window of a class, on a desktop that other programs share.

#include <windows.h>

namespace nurvo::os {

// The first window of this process with `window_class` (and `title`, when given) among the
// children of `parent`: the top-level windows by default, HWND_MESSAGE for message-only windows.
// Another program (another instance, or another test under the same Wine server) may have a
// window of the same class.
inline HWND own_window(const wchar_t* window_class, const wchar_t* title = nullptr,
                       HWND parent = nullptr) noexcept {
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

}  // namespace nurvo::os
