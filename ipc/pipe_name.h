#pragma once
// The pipe's base name and the Windows pipe path built from it.

#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc {

// The base name of this process's pipe: NURVO_IPC_NAME when it is set and valid Unicode, taken
// as it stands (an empty value gives an empty name); otherwise "nurvo", or "nurvo-dev" in the
// dev build flavour (`nurvo::build_flavour`), so that a development build never talks to the
// production one by mistake. Read anew at every call.
std::string pipe_name();

inline constexpr std::u16string_view pipe_path_prefix = u"\\\\.\\pipe\\";

// "\\.\pipe\{base}-{sid}" in UTF-16 with exactly one terminating zero unit. A zero unit inside
// is refused with "invalid named pipe path: invalid nul value found at position {n}", n
// counting UTF-16 units from the start of the path.
Result<std::u16string> pipe_path_utf16(std::string_view base_name, std::string_view sid);

// `buffer` with exactly one terminating zero unit and no spare capacity: an empty buffer
// becomes one zero unit, a buffer not ending in zero gets one, one that does stays as it is.
template <class String>
String wide_nul(String buffer) {
    if (buffer.empty() || buffer.back() != 0) {
        buffer.push_back(0);
    }
    buffer.shrink_to_fit();
    return buffer;
}

}  // namespace nurvo::ipc
