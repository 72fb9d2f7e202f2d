/*
 * Answers questions about the desktop's windows through Win32 and the desktop window manager, for
 * code that takes the general window-system interface. Window handles go to and from HWNDs as
 * plain numbers, and enumeration gathers every top-level window into a vector through a callback.
 * Each query maps a failure to a neutral answer, such as false, zero, an empty rectangle, an empty
 * title or no value.
 */
#include "media/win/window_system.h"

#include <dwmapi.h>
#include <shellapi.h>

#include "core/os/win/handle.h"
#include "core/os/win/wide.h"
#include "media/win/monitors.h"

namespace nurvo::desktop {
namespace {

// A round trip through uintptr_t, the inverse of handle_of below, so a handle becomes the same
// HWND it was made from.
HWND hwnd_of(media::WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

media::WindowHandle handle_of(HWND window) {
    return media::WindowHandle{reinterpret_cast<std::uintptr_t>(window)};
}

// EnumWindows passes the vector's address back as `list`; returning TRUE asks for the next window.
BOOL CALLBACK collect_window(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<media::WindowHandle>*>(list)->push_back(handle_of(window));
    return TRUE;
}

}  // namespace

std::optional<std::string> process_image_path(std::uint32_t process_id) {
    // Limited-information access is enough to read the image name and is granted for more
    // processes than full query access.
    const os::win::Handle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (process.get() == nullptr) {
        return std::nullopt;
    }
    wchar_t buffer[1024];
    // In and out: the buffer's capacity in wide characters going in, the length written going out.
    DWORD size = 1024;
    if (!::QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) {
        return std::nullopt;
    }
    // `size` now counts the characters written, without the terminating zero.
    return os::win::narrow(std::wstring_view(buffer, size));
}

std::optional<media::WindowHandle> Win32WindowSystem::foreground() {
    const HWND window = ::GetForegroundWindow();
    return window != nullptr ? std::optional(handle_of(window)) : std::nullopt;
}

std::vector<media::WindowHandle> Win32WindowSystem::top_level_windows() {
    std::vector<media::WindowHandle> windows;
    ::EnumWindows(&collect_window,
                  reinterpret_cast<LPARAM>(&windows));  // a failure keeps what came
    return windows;
}

bool Win32WindowSystem::is_visible(media::WindowHandle window) {
    return ::IsWindowVisible(hwnd_of(window)) != FALSE;
}

bool Win32WindowSystem::is_minimized(media::WindowHandle window) {
    return ::IsIconic(hwnd_of(window)) != FALSE;
}

bool Win32WindowSystem::has_owner(media::WindowHandle window) {
    return ::GetWindow(hwnd_of(window), GW_OWNER) != nullptr;
}

bool Win32WindowSystem::is_tool_window(media::WindowHandle window) {
    return (::GetWindowLongPtrW(hwnd_of(window), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
}

bool Win32WindowSystem::is_cloaked(media::WindowHandle window) {
    // Stays 0 when the attribute cannot be read, so a failure counts as not cloaked.
    DWORD cloaked = 0;
    const HRESULT result =
        ::DwmGetWindowAttribute(hwnd_of(window), DWMWA_CLOAKED, &cloaked, sizeof cloaked);
    return SUCCEEDED(result) && cloaked != 0;
}

std::uint32_t Win32WindowSystem::process_id(media::WindowHandle window) {
    // Starts at 0, which callers such as foreground_exe treat as no process.
    DWORD process = 0;
    ::GetWindowThreadProcessId(hwnd_of(window), &process);
    return process;
}

std::uint32_t Win32WindowSystem::own_process_id() {
    return ::GetCurrentProcessId();
}

std::optional<std::string> Win32WindowSystem::image_path(std::uint32_t process_id) {
    return process_image_path(process_id);
}

video::ScreenRect Win32WindowSystem::rectangle(media::WindowHandle window) {
    RECT rect{};
    // An unreadable rectangle comes back as a default ScreenRect.
    if (!::GetWindowRect(hwnd_of(window), &rect)) {
        return {};
    }
    return video::ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

std::optional<video::MonitorRef> Win32WindowSystem::nearest_monitor(media::WindowHandle window) {
    // The nearest-monitor flag asks Windows for a monitor even when the window lies off every
    // screen; monitor_ref decides whether one is reported.
    return video::monitor_ref(::MonitorFromWindow(hwnd_of(window), MONITOR_DEFAULTTONEAREST));
}

std::u16string Win32WindowSystem::title(media::WindowHandle window) {
    wchar_t buffer[256];
    // A title longer than 255 characters is cut to fit the buffer and its terminating zero.
    const int length = ::GetWindowTextW(hwnd_of(window), buffer, 256);
    // 0 means no title or a failed call; both give an empty string.
    if (length < 1) {
        return {};
    }
    // wchar_t and char16_t are both 16-bit UTF-16 units on Windows, so the buffer is read as it
    // stands.
    return std::u16string(reinterpret_cast<const char16_t*>(buffer),
                          static_cast<std::size_t>(length));
}

bool Win32WindowSystem::is_maximized(media::WindowHandle window) {
    return ::IsZoomed(hwnd_of(window)) != FALSE;
}

bool Win32WindowSystem::exclusive_fullscreen() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(::SHQueryUserNotificationState(&state))) {
        // GetErrorInfo takes the thread's pending error object and clears it, and the release
        // frees it, so the failure leaves none behind.
        IErrorInfo* info = nullptr;
        if (::GetErrorInfo(0, &info) == S_OK && info != nullptr) {
            info->Release();
        }
        return false;
    }
    // Only the Direct3D full-screen state counts; every other notification state answers false.
    return state == QUNS_RUNNING_D3D_FULL_SCREEN;
}

}  // namespace nurvo::desktop
