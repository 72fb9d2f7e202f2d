#include "shell/commands/open_link.h"

#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include <cstdint>

#include "core/os/win/wide.h"

namespace nurvo::commands {

Result<void> launch_link(std::string_view link) {
    const std::wstring wide = os::win::widen(link);
    HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Not a real instance handle: a number, above 32 on success.
    const auto code = reinterpret_cast<std::intptr_t>(result);
    if (code <= 32) {
        return fail(fmt::format("ShellExecuteW returned {}", code));
    }
    return {};
}

}  // namespace nurvo::commands
