#include "core/os/thread_name.h"
#include "core/os/thread_name_store.h"

#include <windows.h>

#include "core/os/win/wide.h"

namespace nurvo::os {

void set_current_thread_name(std::string_view name) noexcept {
    keep_thread_name(name);
    // SetThreadDescription exists from Windows 10 1607 on; older systems and Wine builds
    // without it simply keep unnamed threads.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC function =
            kernel != nullptr ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(function));
    }();
    if (set_description == nullptr) {
        return;
    }
    try {
        const std::wstring wide = win::widen(name);
        set_description(::GetCurrentThread(), wide.c_str());
    } catch (...) {
        // Out of memory: the thread stays unnamed.
    }
}

}  // namespace nurvo::os
