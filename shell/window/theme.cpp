/*
 * Reads the remembered theme word from the data folder and maps a theme name to the window colour:
 * any read failure gives "dark", and only the exact trimmed text "light" gives the light colour.
 */
#include "shell/window/theme.h"

#include "core/os/bounded_read.h"
#include "core/support/white_space.h"

namespace nurvo::window {

std::string read_theme(const std::filesystem::path& data_dir) {
    const auto text = os::read_regular_file(data_dir / theme_file_name, 4096);  // a word
    if (!text) {
        return "dark";
    }
    return std::string(unicode::trim(*text));
}

Colour theme_colour(std::string_view theme) noexcept {
    return theme == "light" ? light_colour : dark_colour;
}

}  // namespace nurvo::window
