/*
 * Text helpers for a failed Windows call: turning a Win32 error code into an HRESULT, printing a
 * code as hex, trimming a system message, and joining a context, a message and the code into one
 * line.
 */
#include "media/hresult_format.h"

#include <fmt/format.h>

namespace nurvo::win {

std::uint32_t hresult_from_win32(std::uint32_t code) noexcept {
    // Worked example: code 5 is positive, so it becomes 0x80070005. Zero and codes with the top
    // bit set are returned unchanged.
    if (static_cast<std::int32_t>(code) <= 0) {
        return code;
    }
    return (code & 0xFFFFu) | 0x80070000u;
}

std::string hresult_hex(std::uint32_t hresult) {
    return fmt::format("0x{:08X}", hresult);
}

std::string_view trim_message_end(std::string_view message) noexcept {
    // A message that is all blanks finds nothing and yields an empty view, which
    // hresult_description then treats as no message.
    const std::size_t end = message.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view{} : message.substr(0, end + 1);
}

std::string hresult_description(std::uint32_t hresult, std::optional<std::string_view> message) {
    if (!message || message->empty()) {
        return hresult_hex(hresult);
    }
    return fmt::format("{} ({})", *message, hresult_hex(hresult));
}

std::string format_hresult_text(std::string_view context, std::uint32_t hresult,
                                std::optional<std::string_view> message) {
    return fmt::format("{}: {} ({})", context, hresult_description(hresult, message),
                       hresult_hex(hresult));
}

}  // namespace nurvo::win
