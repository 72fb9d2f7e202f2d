#include "shell/window/theme.h"

#include "core/os/file.h"
#include "core/support/white_space.h"

namespace nurvo::window {

std::string read_theme(const std::filesystem::path& data_dir) {
    const auto text = os::read_file(data_dir / theme_file_name);
    if (!text) {
        return "dark";
    }
    return std::string(unicode::trim(*text));
}

Colour theme_colour(std::string_view theme) noexcept {
    return theme == "light" ? light_colour : dark_colour;
}

}  // namespace nurvo::window
