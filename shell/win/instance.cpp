// The instance lock, the foreground permission and the message box on Windows.
#include <windows.h>

#include <string>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/support/utf16.h"
#include "shell/instance.h"

namespace nurvo::startup {

Result<bool> acquire_instance_lock() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\Nurvo.Instance");
    const DWORD error = ::GetLastError();
    if (mutex == nullptr || mutex == INVALID_HANDLE_VALUE) {
        // Another object of that name (not a mutex) or no rights on it: nobody can be asked.
        if (error == ERROR_ACCESS_DENIED) {
            return false;  // a mutex of the same name held in another security context
        }
        return fail(fmt::format("cannot make the instance lock: {}",
                                os::os_error_message(static_cast<int>(error))));
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    // Never closed: the mutex is this process's until it ends.
    return true;
}

void allow_any_foreground() noexcept {
    ::AllowSetForegroundWindow(ASFW_ANY);  // a failure only means the window may not come up
}

void show_message_box(std::string_view text, std::string_view caption) {
    const std::u16string wide_text = utf16::from_utf8(text);
    const std::u16string wide_caption = utf16::from_utf8(caption);
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide_text.c_str()),
                  reinterpret_cast<const wchar_t*>(wide_caption.c_str()),
                  MB_ICONINFORMATION | MB_OK);
}

}  // namespace nurvo::startup
