/*
 * Tests build_table and GameTable::lookup on a two-game database with custom and disabled
 * executables. The expected vectors fix the order of the executable list, with custom games first.
 * The lookup rows show that path, case and white space are ignored, that disabled keys win and
 * that custom games shadow the database.
 */
#include "core/games/game_table.h"

#include <gtest/gtest.h>

namespace nurvo::games {
namespace {

// Version 7 with no update date; only Rocket League has an icon, and it lists two executables.
GameDbFile small_db() {
    return GameDbFile{7,
                      "",
                      {{"Counter-Strike 2", {"cs2.exe"}, std::nullopt},
                       {"Rocket League",
                        {"rocketleague.exe", "RL_Alt.exe"},
                        std::string(icon_prefix) + "1/abc.png"}}};
}

TEST(GameTable, BuiltFromTheDatabaseAndTheUsersLists) {
    // Names are trimmed and executables reduced to lower-case file names; "My Rocket" uses the
    // same executable as a database game.
    const std::vector<config::CustomGame> custom = {
        {"  My Game ", "C:\\Games\\Mine.EXE"},
        {"Blank", "   "},  // skipped, yet counted by the caller's log line
        {"My Rocket", "rocketleague.exe"},
    };
    // The disabled entry carries a path, upper case and a trailing space, yet is stored as the
    // plain key cs2.exe.
    const GameTable table = build_table(small_db(), custom, {"C:\\Games\\CS2.EXE "});

    // Both rocketleague.exe entries stay, with the custom one first, which is what lets lookup
    // return My Rocket.
    const std::vector<ExeEntry> exes = {{"mine.exe", "My Game"},
                                        {"rocketleague.exe", "My Rocket"},
                                        {"cs2.exe", "Counter-Strike 2"},
                                        {"rocketleague.exe", "Rocket League"},
                                        {"rl_alt.exe", "Rocket League"}};
    EXPECT_EQ(table.exes, exes);
    EXPECT_EQ(table.icons,
              (std::vector<IconEntry>{{"Rocket League", std::string(icon_prefix) + "1/abc.png"}}));
    EXPECT_EQ(table.disabled_keys, std::vector<std::string>{"cs2.exe"});
    // Two database entries, though three database executables and three custom games were given.
    EXPECT_EQ(table.games_known, 2U);
    EXPECT_EQ(table.db_version, 7U);
}

TEST(GameTable, Lookup) {
    const GameTable table =
        build_table(small_db(), {{"My Rocket", "rocketleague.exe"}}, {"C:\\Games\\CS2.EXE "});
    struct Case {
        std::string_view exe;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"D:\\Steam\\cs2.exe", std::nullopt},  // disabled under any path and case
        {"rocketleague.exe", "My Rocket"},     // the user's game shadows the database
        {"/home/u/games/RL_ALT.exe", "Rocket League"},
        {"  rl_alt.exe\t", "Rocket League"},
        {"unknown.exe", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.lookup(c.exe), c.name) << c.exe;
    }
    // Without the disabled list the same executable is found, so the earlier miss came from
    // disabling alone.
    const GameTable enabled = build_table(small_db(), {}, {});
    EXPECT_EQ(enabled.lookup("/home/u/games/cs2.exe"), "Counter-Strike 2");
}

}  // namespace
}  // namespace nurvo::games
