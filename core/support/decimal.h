#pragma once
// Reading a decimal number from text that must be nothing else.

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace nurvo {

// Digits only (no sign, no space, leading zeros allowed), at least one, and within T's range.
template <std::unsigned_integral T>
std::optional<T> parse_decimal(std::string_view text) noexcept {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace nurvo
