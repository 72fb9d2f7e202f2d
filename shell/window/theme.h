#pragma once
// The window's colours: the theme the pages last reported, remembered in the data folder's
// `window-theme` file, so a new window starts in the colours its page will paint.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nurvo::window {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xFF;
    bool operator==(const Colour&) const = default;
};

inline constexpr Colour light_colour{0xFA, 0xFA, 0xFA, 0xFF};
inline constexpr Colour dark_colour{0x0A, 0x0A, 0x0A, 0xFF};
inline constexpr std::string_view theme_file_name = "window-theme";

// The content of `window-theme` in `data_dir` with surrounding white space trimmed, or "dark"
// when it cannot be read.
std::string read_theme(const std::filesystem::path& data_dir);

// Exactly "light" gives the light colour; every other text the dark one.
Colour theme_colour(std::string_view theme) noexcept;

}  // namespace nurvo::window
