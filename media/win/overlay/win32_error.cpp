/*
 * Builds an error text that names the failed call from the thread's last Windows error, converted
 * to an HRESULT and described with the system's message when one exists.
 */
#include "media/win/overlay/win32_error.h"

#include <windows.h>

#include <fmt/format.h>

#include "media/hresult_format.h"
#include "media/win/hresult_text.h"

namespace nurvo::overlay {

std::string win32_failure(std::string_view call) {
    const std::uint32_t hresult = win::hresult_from_win32(::GetLastError());
    const std::optional<std::string> message = win::system_message(hresult);
    return fmt::format(
        "{}: {}", call,
        win::hresult_description(
            hresult, message ? std::optional<std::string_view>(*message) : std::nullopt));
}

}  // namespace nurvo::overlay
