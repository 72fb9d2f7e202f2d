/*
 * Table tests for exe_key and exe_stem, each failing row printing its input. By these rows,
 * exe_key keeps the text after the last slash or backslash, trims white space including non-ASCII
 * spaces and lower-cases only ASCII letters. exe_stem trims nothing, removes one trailing ".exe"
 * or ".EXE" and cuts from a "-Win64" or "-win64" on.
 */
#include "core/games/exe_name.h"

#include <gtest/gtest.h>

namespace nurvo::games {
namespace {

TEST(ExeKey, FileNameTrimmedAndAsciiLowerCased) {
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    // A trailing separator, even one followed by white space, leaves an empty file name, so
    // "GAME.EXE \\" maps to an empty key rather than to game.exe.
    const Case cases[] = {
        {"C:\\Games\\Foo\\Game.EXE", "game.exe"},
        {"  game.exe  ", "game.exe"},
        {"/opt/games/Foo Bar.exe", "foo bar.exe"},
        {"C:\\Games/Mixed\\Seps/Last.Exe", "last.exe"},
        {"C:\\Games\\ \xE3\x80\x80Game.exe\xC2\xA0", "game.exe"},
        {"C:\\Games\\", ""},
        {"C:\\Games\\   ", ""},
        {"", ""},
        {"\xC3\x89LITE.EXE", "\xC3\x89lite.exe"},  // É is not ASCII: it stays
        {"GAME.EXE \\", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exe_key(c.path), c.key) << c.path;
    }
}

TEST(ExeStem, DropsTheExtensionAndTheWin64Suffix) {
    struct Case {
        std::string_view path;
        std::string_view stem;
    };
    // Only lower-case ".exe" and upper-case ".EXE" count as the extension in these rows, so
    // "Game.Exe" and "A-WIN64" pass through unchanged.
    const Case cases[] = {
        {"C:\\Games\\Foo-Win64-Shipping.exe", "Foo"},
        {"bar-win64.EXE", "bar"},
        {"Game.Exe", "Game.Exe"},
        {"Game.exe.exe", "Game.exe"},
        {"A-win64-B-Win64-C.exe", "A"},  // "-Win64" first, then "-win64"
        {"A-WIN64.exe", "A-WIN64"},
        {" Game.exe ", " Game.exe "},  // nothing is trimmed
        {"dir/.exe", ""},
        {"C:\\Games\\", ""},
        {"-Win64.exe", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exe_stem(c.path), c.stem) << c.path;
    }
}

}  // namespace
}  // namespace nurvo::games
