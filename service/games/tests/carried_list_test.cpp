// The carried games list against its fixed facts; scripts/tools/check-games-list checks the same
// file independently in Python.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/games/carried_list.h"
#include "core/games/exe_name.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "service/games/detection.h"

namespace nurvo::service::games {
namespace {

using nurvo::games::carried_db;
using nurvo::games::carried_db_text;
using nurvo::games::exe_key;
using nurvo::games::GameDbFile;
using nurvo::games::GameEntry;

// The expected game names in the list's order, joined by semicolon-space. split_names turns this
// into the vector that the test compares with the entries' names, so order matters as well as
// membership, and no name may contain that separator.
constexpr std::string_view names_text =
    "Valorant; Counter-Strike 2; Apex Legends; Rocket League; League of Legends; Fortnite; "
    "Elden Ring; Elden Ring Nightreign; Overwatch 2; Dota 2; Grand Theft Auto V; Call of Duty; "
    "Call of Duty: Warzone; Rainbow Six Siege; Minecraft; Destiny 2; Marvel Rivals; Deadlock; "
    "PUBG: Battlegrounds; Escape from Tarkov; Battlefield 2042; Battlefield 6; "
    "Team Fortress 2; Rust; Dead by Daylight; Genshin Impact; Honkai: Star Rail; "
    "Zenless Zone Zero; World of Warcraft; Diablo IV; Hearthstone; StarCraft II; "
    "Path of Exile; Path of Exile 2; Lost Ark; Final Fantasy XIV; Monster Hunter Wilds; "
    "Monster Hunter: World; Baldur's Gate 3; Cyberpunk 2077; The Witcher 3; "
    "Red Dead Redemption 2; Helldivers 2; Sea of Thieves; Halo Infinite; "
    "Halo: The Master Chief Collection; Forza Horizon 5; Forza Horizon 4; EA SPORTS FC 25; "
    "EA SPORTS FC 26; NBA 2K25; Rocket Racing; The Finals; XDefiant; Paladins; Smite 2; "
    "Warframe; Palworld; Terraria; Stardew Valley; Among Us; Fall Guys; Brawlhalla; "
    "Street Fighter 6; Tekken 8; Mortal Kombat 1; Hollow Knight; Hollow Knight: Silksong; "
    "Hades II; Sekiro; Dark Souls III; Lies of P; Black Myth: Wukong; Ghost of Tsushima; "
    "God of War; God of War Ragnarök; Spider-Man Remastered; Starfield; Fallout 4; "
    "Skyrim Special Edition; No Man's Sky; Satisfactory; Factorio; Cities: Skylines II; "
    "Age of Empires II: DE; Age of Empires IV; Civilization VI; Civilization VII; osu!; "
    "Roblox; Delta Force; Arc Raiders; Hunt: Showdown 1896; Ready or Not; Squad; "
    "Insurgency: Sandstorm; Valheim; Lethal Company; Phasmophobia; Content Warning; Peak; "
    "Rematch; War Thunder; World of Tanks; Splitgate 2; Chivalry 2; "
    "Mount & Blade II: Bannerlord; Euro Truck Simulator 2; Assetto Corsa Competizione; "
    "iRacing; F1 25; Microsoft Flight Simulator 2024; Minecraft (Java); Left 4 Dead 2; "
    "Garry's Mod; Portal 2; Dying Light: The Beast; Hogwarts Legacy; Diablo III; Guild Wars 2; "
    "The Elder Scrolls Online; New World: Aeternum; Black Desert; MapleStory; RuneScape; "
    "Albion Online; Throne and Liberty; Star Wars Battlefront II; Titanfall 2; Battlefield V; "
    "Battlefield 1; Battlefield 4; Arma 3; Arma Reforger; DayZ; 7 Days to Die; "
    "Project Zomboid; The Forest; Sons of the Forest; Raft; Grounded; Subnautica; "
    "ARK: Survival Evolved; ARK: Survival Ascended; Conan Exiles; Enshrouded; Once Human; "
    "The First Descendant; Warhammer 40,000: Space Marine 2; Warhammer: Vermintide 2; "
    "Deep Rock Galactic; Risk of Rain 2; Vampire Survivors; Hades; Dead Cells; Celeste; "
    "Cuphead; Slay the Spire; Balatro; Geometry Dash; Naraka: Bladepoint; Wuthering Waves; "
    "Honkai Impact 3rd; Goose Goose Duck; Gang Beasts; Human: Fall Flat; It Takes Two; "
    "Split Fiction; Cult of the Lamb; Monster Hunter Rise; Resident Evil 4; "
    "Resident Evil Village; Resident Evil 2; Devil May Cry 5; Persona 5 Royal; "
    "Final Fantasy VII Rebirth; Final Fantasy XVI; Assassin's Creed Valhalla; "
    "Assassin's Creed Mirage; Assassin's Creed Shadows; Far Cry 6; The Division 2; "
    "Horizon Zero Dawn Remastered; Days Gone; The Last of Us Part I; Death Stranding; Control; "
    "DOOM Eternal; DOOM: The Dark Ages; Indiana Jones and the Great Circle; "
    "S.T.A.L.K.E.R. 2: Heart of Chornobyl; Metro Exodus; Borderlands 3; Borderlands 4; "
    "Gears 5; Forza Motorsport; Need for Speed Heat; BeamNG.drive; Assetto Corsa; F1 24; "
    "EA SPORTS FC 24; NBA 2K26; eFootball; Legends of Runeterra; Marvel Snap; "
    "Yu-Gi-Oh! Master Duel; Heroes of the Storm; World of Warships; PlanetSide 2; "
    "Star Citizen; EVE Online; Kerbal Space Program; Space Engineers; Stellaris; "
    "Hearts of Iron IV; Europa Universalis IV; Crusader Kings III; Total War: Warhammer III; "
    "Company of Heroes 3; Manor Lords; RimWorld; Oxygen Not Included; Frostpunk 2; The Sims 4; "
    "Farming Simulator 25; American Truck Simulator; PowerWash Simulator; Schedule I; "
    "R.E.P.O.; Dead Island 2; Back 4 Blood; PAYDAY 2; PAYDAY 3; GTFO; Unturned; Strinova; "
    "FragPunk; Dune: Awakening; Clair Obscur: Expedition 33; Ori and the Will of the Wisps; "
    "Stray; Sifu; Armored Core VI: Fires of Rubicon; Lords of the Fallen; Remnant II; "
    "The Outlast Trials; Hell Let Loose; Foxhole; Mordhau; For Honor; VRChat; Beat Saber; "
    "Tabletop Simulator; Minecraft Dungeons; Stumble Guys; Bloons TD 6; Starbound; "
    "Core Keeper; Outer Wilds; Undertale; Brotato; Last Epoch; Grim Dawn; "
    "Torchlight: Infinite; Overcooked! 2; Dark and Darker; Escape from Tarkov: Arena; "
    "Mafia: The Old Country; Marvel's Spider-Man 2";

// Entries whose executable list is spelled out exactly and in order; every other entry must have
// exactly one executable. The map is built once, on the first call, as a function-local static.
const std::map<std::string, std::vector<std::string>>& given_rows() {
    static const std::map<std::string, std::vector<std::string>> rows = {
        {"Apex Legends", {"r5apex.exe", "r5apex_dx12.exe"}},
        {"Grand Theft Auto V", {"gta5.exe", "gta5_enhanced.exe"}},
        {"Call of Duty", {"cod.exe", "cod24-cod.exe", "bootstrapper.exe"}},
        {"Rainbow Six Siege",
         {"r6-siege.exe", "rainbowsix.exe", "rainbowsix_vulkan.exe", "rainbowsix_be.exe"}},
        {"Team Fortress 2", {"tf_win64.exe", "hl2.exe"}},
        {"Genshin Impact", {"genshinimpact.exe", "yuanshen.exe"}},
        {"World of Warcraft", {"wow.exe", "wowclassic.exe"}},
        {"StarCraft II", {"sc2_x64.exe", "sc2.exe"}},
        {"Path of Exile", {"pathofexile_x64.exe", "pathofexilesteam.exe", "pathofexile.exe"}},
        {"Path of Exile 2", {"pathofexile2.exe", "pathofexile2_x64.exe"}},
        {"Baldur's Gate 3", {"bg3.exe", "bg3_dx11.exe"}},
        {"Fall Guys", {"fallguys_client_game.exe", "fallguys_client.exe"}},
        {"Civilization VI", {"civilizationvi.exe", "civilizationvi_dx12.exe"}},
        {"World of Tanks", {"worldoftanks.exe", "wotblitz.exe"}},
        {"Diablo III", {"diablo iii.exe", "diablo iii64.exe"}},
        {"Guild Wars 2", {"gw2-64.exe", "gw2.exe"}},
        {"The Elder Scrolls Online", {"eso.exe", "eso64.exe"}},
        {"Black Desert", {"blackdesert64.exe", "blackdesert32.exe"}},
        {"Arma 3", {"arma3_x64.exe", "arma3.exe"}},
        {"DayZ", {"dayz_x64.exe", "dayz.exe"}},
        {"Project Zomboid", {"projectzomboid64.exe", "projectzomboid32.exe"}},
        {"Warhammer 40,000: Space Marine 2",
         {"warhammer 40000 space marine 2.exe", "warhammer 40000 space marine 2 - retail.exe"}},
        {"Warhammer: Vermintide 2", {"vermintide2.exe", "vermintide2_dx12.exe"}},
        {"Wuthering Waves", {"client-win64-shipping.exe", "wuthering waves.exe"}},
        {"Control", {"control_dx11.exe", "control_dx12.exe"}},
        {"BeamNG.drive", {"beamng.drive.x64.exe", "beamng.drive.exe"}},
        {"Heroes of the Storm",
         {"heroesofthestorm_x64.exe", "heroesofthestorm.exe", "heroes of the storm.exe"}},
        {"Kerbal Space Program", {"ksp_x64.exe", "ksp.exe"}},
        {"RimWorld", {"rimworldwin64.exe", "rimworldwin.exe"}},
        {"The Sims 4", {"ts4_x64.exe", "ts4_dx9_x64.exe"}},
        {"Dune: Awakening", {"dunesandbox-win64-shipping.exe", "dunesandbox.exe"}},
        {"Clair Obscur: Expedition 33",
         {"sandfall-win64-shipping.exe", "sandfall-wingdk-shipping.exe"}},
        {"Hell Let Loose", {"hll-win64-shipping.exe", "hllepicgamesstore-win64-shipping.exe"}},
        {"Starbound", {"starbound.exe", "starbound_opengl.exe"}},
        {"Valorant", {"valorant-win64-shipping.exe"}},
        {"Counter-Strike 2", {"cs2.exe"}},
        {"Rocket Racing", {"fortniteclient-win64-shipping_eac.exe"}},
        {"Age of Empires IV", {"relicardinal.exe"}},
        {"Civilization VII", {"civ7.exe"}},
        {"Assetto Corsa Competizione", {"acc.exe"}},
    };
    return rows;
}

// Splits names_text at each "; ". For "A; B", find gives 1, "A" is taken and rest becomes "B".
// Then find gives npos, substr(0, npos) takes all of "B", and rest becomes empty, which ends the
// loop.
std::vector<std::string> split_names() {
    std::vector<std::string> names;
    std::string_view rest = names_text;
    while (!rest.empty()) {
        const std::size_t end = rest.find("; ");
        names.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    return names;
}

// Checks every entry of the carried database: the name order, the absence of an icon, and the
// executable lists. Each executable must be a lower-case .exe file name, unique across the whole
// list, not excluded by detection and not a runtime host.
TEST(CarriedList, NamesAndExecutables) {
    const GameDbFile db = carried_db();
    // The carried list must report exactly this version and update stamp.
    EXPECT_EQ(db.version, 3U);
    EXPECT_EQ(db.updated, "2026-11-30");
    std::vector<std::string> names;
    std::set<std::string> exes;
    std::size_t exe_count = 0;
    for (const GameEntry& entry : db.games) {
        names.push_back(entry.name);
        // No entry of the carried list has an icon key.
        EXPECT_FALSE(entry.icon) << entry.name;
        // The lookup is by exact name, so a name missing from given_rows falls to the
        // single-executable rule.
        const auto given = given_rows().find(entry.name);
        if (given != given_rows().end()) {
            EXPECT_EQ(entry.exe, given->second) << entry.name;
        } else {
            EXPECT_EQ(entry.exe.size(), 1U) << entry.name;
        }
        for (const std::string& exe : entry.exe) {
            ++exe_count;
            exes.insert(exe);
            EXPECT_TRUE(exe.ends_with(".exe")) << exe;
            // exe_key must return the string unchanged; the failure message reads any difference
            // as a path part or an upper-case letter.
            EXPECT_EQ(exe_key(exe), exe) << "not a lower-case file name: " << exe;
            // An executable that detection excludes could never be detected as a game, so none may
            // appear here.
            EXPECT_FALSE(is_excluded_exe(exe)) << exe;
            // Runtime host executables are refused by their exact lower-case names.
            for (std::string_view runtime : {"java.exe", "javaw.exe", "python.exe", "pythonw.exe",
                                             "electron.exe", "node.exe", "dotnet.exe"}) {
                EXPECT_NE(exe, runtime);
            }
        }
    }
    // Comparing the whole vectors checks order and membership together; the counts below then pin
    // the sizes at 269 names and 308 executables.
    EXPECT_EQ(names, split_names());
    EXPECT_EQ(names.size(), 269U);
    EXPECT_EQ(exe_count, 308U);
    // The set and the counter both reach 308 only if no executable repeats, whether within one
    // entry or across entries.
    EXPECT_EQ(exes.size(), 308U) << "an executable appears twice";
}

// Walks the carried JSON text line by line. Each line must end in CR LF and be indented by one
// space for every brace or bracket still open.
TEST(CarriedList, LayoutCrLfAndOneSpacePerLevel) {
    const std::string_view text = carried_db_text();
    int depth = 0;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        const std::size_t end = text.find("\r\n", line_start);
        // Every line, the last one included, must end in CR LF; a final line without it makes find
        // return npos.
        ASSERT_NE(end, std::string_view::npos) << "the last line has no CR LF";
        const std::string_view line = text.substr(line_start, end - line_start);
        // Lines are split on CR LF, so any CR or LF left inside a line is a stray one.
        ASSERT_EQ(line.find('\n'), std::string_view::npos) << "a bare LF in " << line;
        ASSERT_EQ(line.find('\r'), std::string_view::npos) << "a bare CR in " << line;
        const std::size_t indent = line.find_first_not_of(' ');
        // A line that starts with a closer sits one level out from its contents and lowers the
        // depth for the lines after it.
        const bool closes = line[indent] == '}' || line[indent] == ']';
        EXPECT_EQ(static_cast<int>(indent), closes ? depth - 1 : depth) << line;
        depth += closes ? -1 : 0;
        // A trailing comma is skipped to find the last meaningful character, and an opener there
        // raises the depth for the next line. Example: ` "games": [` at depth 1 has indent 1 and
        // makes the depth 2; the matching ` ],` has indent 1 and brings it back to 1. A one-line
        // array ending in `],` leaves the depth unchanged.
        const char last = line.back() == ',' ? line[line.size() - 2] : line.back();
        if (last == '{' || last == '[') {
            ++depth;
        }
        // Skips the two bytes of CR LF.
        line_start = end + 2;
    }
    // Every level opened must be closed by the end of the text.
    EXPECT_EQ(depth, 0);
}

// The Python checker, run on the very bytes the program carries.
TEST(CarriedList, PythonCheckerAgrees) {
    // Writes the carried text byte for byte to a temporary file, so the Python checker reads
    // exactly what the program embeds.
    nurvo::testing::TempDir dir;
    nurvo::testing::write_file(dir / "games.json", carried_db_text());
    const auto checked =
        nurvo::testing::run_python(nurvo::testing::source_dir() / "scripts/tools/check-games-list",
                                   {(dir / "games.json").string()});
    // run_python gives no value when the script could not be run; the test is then skipped rather
    // than failed.
    if (!checked) {
        GTEST_SKIP() << "python3 is not available here";
    }
    // Besides a zero exit code, the checker's whole output must be its single success line.
    EXPECT_EQ(checked->exit_code, 0) << checked->output;
    EXPECT_EQ(checked->output, "games list: ok\n");
}

}  // namespace
}  // namespace nurvo::service::games
