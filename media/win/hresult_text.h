#pragma once
// The common text of a failed Windows or COM call:
//   "{context}: {message} (0x8007xxxx) (0x8007xxxx)"
// The message is the description that the failed call left in the thread's error-info object,
// else the system's text for the code.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::win {

// The system's text for `hresult` (from ntdll's table for codes with the 0x10000000 bit), with
// its line break removed; none when the system has no text for it.
std::optional<std::string> system_message(std::uint32_t hresult);

// Words a failed call's HRESULT. Takes (and releases) the thread's error-info object, if the
// failed call left one.
std::string hresult_text(std::string_view context, HRESULT hresult);

// The same without a context: "{message} (0x........)", or the code alone.
std::string hresult_description(HRESULT hresult);

// Words a failed Win32 call's error code (as GetLastError gives it).
std::string win32_error_text(std::string_view context, DWORD code);

// win32_error_text with the calling thread's last error.
std::string last_error_text(std::string_view context);

}  // namespace nurvo::win
