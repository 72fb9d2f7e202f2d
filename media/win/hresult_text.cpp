/*
 * Turns a failed call's HRESULT or Win32 code into text. The message is chosen in two steps: the
 * thread's COM error-info description first, else FormatMessageW's text for the code. Either
 * message is narrowed and trimmed, and an empty one counts as none. All of it then goes to the
 * shared formatters.
 */
#include "media/win/hresult_text.h"

#include <oleauto.h>

#include "core/os/win/wide.h"
#include "media/hresult_format.h"

namespace nurvo::win {
namespace {

constexpr std::uint32_t nt_status_bit = 0x10000000;

std::optional<std::string> trimmed(std::wstring_view text) {
    // Text that is empty once trimmed counts as no message, so a caller falls back or prints the
    // code alone.
    std::string message(trim_message_end(os::win::narrow(text)));
    if (message.empty()) {
        return std::nullopt;
    }
    return message;
}

// The description left by the failed call, if any; the thread's error-info object is taken and
// released either way.
std::optional<std::string> error_info_description() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands over the thread's object and clears it, so a stale description cannot
    // attach to a later failure; S_FALSE means none was set.
    if (::GetErrorInfo(0, &info) != S_OK || info == nullptr) {
        return std::nullopt;
    }
    BSTR description = nullptr;
    std::optional<std::string> message;
    if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
        message = trimmed(std::wstring_view(description, ::SysStringLen(description)));
    }
    ::SysFreeString(description);
    info->Release();
    return message;
}

}  // namespace

std::optional<std::string> system_message(std::uint32_t hresult) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    DWORD code = hresult;
    // For codes with this bit the text comes from ntdll's message table, looked up by the code
    // with the bit cleared.
    if ((hresult & nt_status_bit) != 0) {
        source = ::GetModuleHandleW(L"ntdll.dll");
        if (source == nullptr) {
            return std::nullopt;
        }
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
        code = hresult & ~nt_status_bit;
    } else {
        flags |= FORMAT_MESSAGE_FROM_SYSTEM;
    }
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address into `buffer`,
    // hence the cast of its address; LocalFree releases it.
    const DWORD length =
        ::FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::optional<std::string> message;
    if (length != 0 && buffer != nullptr) {
        message = trimmed(std::wstring_view(buffer, length));
    }
    ::LocalFree(buffer);
    return message;
}

namespace {

// The failed call's own description, else the system's text for the code.
std::optional<std::string> failure_message(HRESULT hresult) {
    // Asked first, so the object is taken even when the system text ends up used.
    std::optional<std::string> message = error_info_description();
    if (!message) {
        message = system_message(static_cast<std::uint32_t>(hresult));
    }
    return message;
}

}  // namespace

std::string hresult_text(std::string_view context, HRESULT hresult) {
    return format_hresult_text(context, static_cast<std::uint32_t>(hresult),
                               failure_message(hresult));
}

std::string hresult_description(HRESULT hresult) {
    return win::hresult_description(static_cast<std::uint32_t>(hresult), failure_message(hresult));
}

std::string win32_error_text(std::string_view context, DWORD code) {
    return hresult_text(context, static_cast<HRESULT>(hresult_from_win32(code)));
}

std::string last_error_text(std::string_view context) {
    // GetLastError is read before anything else runs, so call this straight after the failed call.
    return win32_error_text(context, ::GetLastError());
}

}  // namespace nurvo::win
