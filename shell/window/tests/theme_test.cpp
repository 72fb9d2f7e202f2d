// The remembered theme and its colours.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/temp_dir.h"
#include "shell/window/theme.h"

namespace nurvo::window {
namespace {

using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// A fresh folder for each case gets the given file, or none. After trimming, only the exact
// lowercase "light" is light, so "Light", "system", empty text and a missing file all give dark.
TEST(Theme, TheFileDecidesTheColours) {
    struct Case {
        const char* content;  // nullptr: no file
        Colour colour;
    };
    const Case cases[] = {
        {"light", light_colour}, {"light\n", light_colour}, {" light\r\n", light_colour},
        {"Light", dark_colour},  {"dark", dark_colour},     {"system", dark_colour},
        {"", dark_colour},       {nullptr, dark_colour},
    };
    for (const Case& c : cases) {
        TempDir data;
        if (c.content != nullptr) {
            write_file(data / "window-theme", c.content);
        }
        EXPECT_EQ(theme_colour(read_theme(data.path())), c.colour)
            << (c.content != nullptr ? c.content : "(no file)");
    }
}

TEST(Theme, AnUnreadableFileIsDark) {
    TempDir data;
    // A folder under the file's name makes the read fail, which read_theme turns into "dark"
    // rather than an error.
    std::filesystem::create_directory(data / "window-theme");  // a folder cannot be read
    EXPECT_EQ(read_theme(data.path()), "dark");
    EXPECT_EQ(theme_colour(read_theme(data.path())), (Colour{0x0A, 0x0A, 0x0A, 0xFF}));
    // Both colours are pinned to their channel values so that a change to either constant shows up
    // here.
    EXPECT_EQ(light_colour, (Colour{0xFA, 0xFA, 0xFA, 0xFF}));
}

}  // namespace
}  // namespace nurvo::window
