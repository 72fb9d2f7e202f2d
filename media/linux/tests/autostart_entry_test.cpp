/*
 * Tests the desktop-entry code behind autostart: building an entry's text and Exec value from
 * arguments, parsing them back, choosing the file path from the environment, and writing, reading
 * and removing the file. Round trips go from command line to arguments, to entry text, back to
 * arguments and then to a command line, and must match byte for byte. Written files are also
 * checked by desktop-file-validate, so that tool must be installed.
 */
#include "media/linux/autostart_entry.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::xdg {
namespace {

// Command lines with spaces, the characters $, %, backquote, backslash and single quote, non-ASCII
// bytes, no arguments, and arguments that look like field codes; each one is the exact form
// command_line_of must give back.
const char* const round_trips[] = {
    "\"/opt/nurvo/nurvo\" --background",
    "\"/home/me/My Games/nurvo\" --background",
    "\"/home/$USER/100%/nurvo\" --background",
    "\"/home/me/`x`/back\\slash/nurvo\" --background",
    "\"/home/me/'quote'/nurvo\" --background",
    "\"/home/j\xC3\xBCrgen/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/nurvo\" --background",
    "\"/opt/nurvo\"",
    "\"/opt/nurvo\" --a %b $c",
};

TEST(AutostartEntry, CommandLinesComeBackExactly) {
    for (const char* command : round_trips) {
        const std::string text = desktop_entry_text("Nurvo", command_arguments(command));
        const std::optional<std::vector<std::string>> arguments = entry_arguments(text);
        ASSERT_TRUE(arguments) << text;
        EXPECT_EQ(command_line_of(*arguments), command) << text;
    }
}

TEST(AutostartEntry, QuotesByTheDesktopEntryRules) {
    EXPECT_EQ(exec_value({"/a b/$x`y\\z\"q", "--background"}),
              "\"/a b/\\\\$x\\\\`y\\\\\\\\z\\\\\"q\" --background");
    // % is doubled whether or not it is quoted; the program is always quoted, and other words only
    // when they hold a space.
    EXPECT_EQ(exec_value({"/opt/100%", "50%"}), "\"/opt/100%%\" 50%%");
    EXPECT_EQ(exec_value({"/opt/x", "two words"}), "\"/opt/x\" \"two words\"");
}

TEST(AutostartEntry, RefusesEntriesThatAreNotOursToRead) {
    const char* const refused[] = {
        "",
        "[Desktop Entry]\nType=Application\nName=Nurvo\n",      // no Exec
        "[Desktop Entry]\nType=Link\nExec=/opt/x\n",            // not an application
        "[Desktop Entry]\nType=Application\nExec=\"/opt/x\n",   // open quote
        "[Desktop Entry]\nType=Application\nExec=/opt/x %U\n",  // a field code
        "[Desktop Entry]\nType=Application\nExec=/opt/x\nHidden=true\n",
        "[Other]\nType=Application\nExec=/opt/x\n",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(entry_arguments(text)) << text;
    }
    // Comments, spaces around '=' and later groups are accepted; only the Exec of the [Desktop
    // Entry] group is read, not the action's.
    EXPECT_EQ(entry_arguments("# a comment\n[Desktop Entry]\nType = Application\nExec = /opt/x "
                              "--background\n[Desktop Action x]\nExec=/other\n"),
              (std::vector<std::string>{"/opt/x", "--background"}));
}

TEST(AutostartEntry, FileLivesInTheConfigFolder) {
    Environment environment;
    environment.home = "/home/me";
    // With no config home set, the path falls back to home/.config; true picks the nurvo-dev file
    // name.
    EXPECT_EQ(autostart_file(environment, false), "/home/me/.config/autostart/nurvo.desktop");
    EXPECT_EQ(autostart_file(environment, true), "/home/me/.config/autostart/nurvo-dev.desktop");
    environment.config_home = "/cfg";
    EXPECT_EQ(autostart_file(environment, false), "/cfg/autostart/nurvo.desktop");
    // A relative config home is ignored like an unset one; with no home either, there is no path
    // at all.
    environment.config_home = "relative";
    EXPECT_EQ(autostart_file(environment, false), "/home/me/.config/autostart/nurvo.desktop");
    EXPECT_EQ(autostart_file(Environment{}, false), std::nullopt);
}

TEST(AutostartEntry, WritesReadsAndRemovesTheFile) {
    testing::TempDir dir;
    const std::filesystem::path file = dir / "config" / "autostart" / "nurvo.desktop";
    EXPECT_EQ(read_autostart(file), std::nullopt);
    for (const char* command : round_trips) {
        ASSERT_TRUE(write_autostart(file, "Nurvo Dev", std::string(command)));
        EXPECT_EQ(read_autostart(file), command);
        const std::string validate = "desktop-file-validate '" + file.string() + "' >/dev/null";
        EXPECT_EQ(std::system(validate.c_str()), 0) << testing::read_file(file);
    }
    // No temporary .new file may remain beside the entry after the writes.
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / ".nurvo.desktop.new"));
    // Passing no command removes the file, and a file that is already gone counts as removed.
    EXPECT_TRUE(write_autostart(file, "Nurvo", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(write_autostart(file, "Nurvo", std::nullopt)) << "removing twice succeeds";

    // A directory in the file's place makes the write fail, and the error message must start with
    // the entry's path.
    std::filesystem::create_directories(dir / "blocked" / "nurvo.desktop" / "inside");
    const Result<void> blocked =
        write_autostart(dir / "blocked" / "nurvo.desktop", "Nurvo", std::string("\"/x\""));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message.starts_with(
        "autostart entry " + (dir / "blocked" / "nurvo.desktop").string() + ": "))
        << blocked.error().message;
}

}  // namespace
}  // namespace nurvo::xdg
