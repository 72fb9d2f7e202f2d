#pragma once
// The common wording of a failed Windows call, as plain text functions so that every platform
// build can test it. The Windows half (media/win/hresult_text.h) finds the message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::win {

// A Win32 error code (GetLastError) as an HRESULT: 0 and values that are negative as 32-bit
// signed numbers stay as they are; any other value keeps its low 16 bits under 0x80070000.
std::uint32_t hresult_from_win32(std::uint32_t code) noexcept;

// "0x" and the code as eight upper-case hexadecimal digits.
std::string hresult_hex(std::uint32_t hresult);

// The message with trailing blanks, tabs and line breaks removed.
std::string_view trim_message_end(std::string_view message) noexcept;

// The error's description: the message, a blank and the code in parentheses; only the code
// ("0x" and eight digits) when there is no message. An empty message counts as none.
std::string hresult_description(std::uint32_t hresult, std::optional<std::string_view> message);

// "{context}: {description} (0x........)": the code appears twice, once inside the description
// and once after it.
std::string format_hresult_text(std::string_view context, std::uint32_t hresult,
                                std::optional<std::string_view> message);

}  // namespace nurvo::win
