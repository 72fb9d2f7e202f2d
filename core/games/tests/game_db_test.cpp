/*
 * Tests parse_db against a table of database texts built by small JSON helpers, each row holding
 * the expected verdict and error prefix. Rows whose verdict rests on JSON alone are also joined by
 * NUL bytes and sent to a Python oracle script. The script must print the same accept or refuse
 * line for each text, in row order. A further test checks that both the object and the array forms
 * fill every field of GameDbFile.
 */
#include "core/games/game_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::games {
namespace {

// Builds an object-form entry; `rest` replaces the default executable list, so callers that need
// other fields pass their own "exe" member.
std::string entry(std::string_view name, std::string_view rest = R"("exe": ["a.exe"])") {
    return "{\"name\": \"" + std::string(name) + "\", " + std::string(rest) + "}";
}

// `head` is inserted between the version and the games array, so it must end with ", " to keep the
// JSON valid.
std::string db_of(const std::vector<std::string>& entries, std::string_view head = "") {
    std::string text = "{\"version\": 4, " + std::string(head) + "\"games\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "" : ",") + entries[i];
    }
    return text + "]}";
}

// Builds array-form entries to probe the game-count bounds: the rows expect 0 and 20001 to be
// refused while 1 and 20000 pass.
std::string games(std::size_t count) {
    std::string text = R"({"version": 1, "games": [)";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + std::string(R"(["g", ["g.exe"]])");
    }
    return text + "]}";
}

// Builds an entry named Game whose icon is icon_prefix followed by `rest`, for probing the icon
// rules.
std::string icon(std::string_view rest) {
    return entry("Game", R"("exe": ["a.exe"], "icon": ")" + std::string(icon_prefix) +
                             std::string(rest) + "\"");
}

// The object is one level and `x` adds depth - 1 nested arrays, so the deepest point is `depth`:
// nested(3) gives "x": [[]] at depth 3. The games array nests four deep, below every depth tested.
std::string nested(int depth) {
    return R"({"version": 1, "x": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           R"(, "games": [["g", ["g.exe"]]]})";
}

// One row of the table; `label` names the row in failure messages.
struct Case {
    std::string label;
    std::string text;
    std::string error;  // empty: accepted; otherwise the start of the error text
    bool json_level;    // the verdict is JSON's alone, so Python must agree
};

// Rebuilt on each call and walked by both the edge-case test and the Python test; the Python test
// relies on this order.
std::vector<Case> cases() {
    // 120 and 121 'n' bytes straddle the name length limit: the longer name is refused with the
    // same error as a blank one.
    const std::string name_120(120, 'n');
    const std::string name_121(121, 'n');
    // The duplicate-field rows show that a repeated key is refused inside an entry too. The
    // trailing rows accept space, tab, CR and LF but refuse a form feed.
    return {
        {"plain", db_of({entry("Game")}, R"("updated": "2026-11-30", )"), "", true},
        {"0 games", games(0), "implausible game count 0", false},
        {"1 game", games(1), "", false},
        {"20000 games", games(20000), "", false},
        {"20001 games", games(20001), "implausible game count 20001", false},
        {"blank name", db_of({entry("   ")}), "entry without name or executable", false},
        {"name of 120 bytes", db_of({entry(name_120)}), "", false},
        {"name of 121 bytes", db_of({entry(name_121)}), "entry without name or executable", false},
        {"empty exe list", db_of({entry("Game", R"("exe": [])")}),
         "entry without name or executable", false},
        {"icon of 36 bytes",
         db_of({entry("Game", R"("exe": ["a.exe"], "icon": ")" +
                                  std::string(icon_prefix.substr(0, 36)) + "\"")}),
         "bad icon for Game", false},
        {"icon equal to the prefix", db_of({icon("")}), "", false},
        {"icon of 200 bytes", db_of({icon(std::string(163, '1'))}), "", false},
        {"icon of 201 bytes", db_of({icon(std::string(164, '1'))}), "bad icon for Game", false},
        {"icon with a query", db_of({icon("1/abc.png?size=512")}), "", false},
        {"icon with a dash", db_of({icon("1/a-b.png")}), "bad icon for Game", false},
        {"icon with a percent", db_of({icon("1/a%20.png")}), "bad icon for Game", false},
        {"icon of another host",
         db_of({entry("Game",
                      R"("exe": ["a.exe"], "icon": "https://cdn.discordapp.net/app-icons/1")")}),
         "bad icon for Game", false},
        {"null icon", db_of({entry("Game", R"("exe": ["a.exe"], "icon": null)")}), "", false},
        {"name checks before icons", db_of({icon("-"), entry(" ")}),
         "entry without name or executable", false},
        {"duplicate version", R"({"version": 4, "version": 5, "games": [["g", ["g.exe"]]]})",
         "duplicate field `version`", true},
        {"duplicate name", db_of({entry("Game", R"("name": "Other", "exe": ["a.exe"])")}),
         "duplicate field `name`", true},
        {"array forms", R"([7, "2026-01-01", [["Game", ["a.exe"], null], ["B", ["b.exe"]]]])", "",
         true},
        {"unknown keys",
         db_of({entry("Game", R"("exe": ["a.exe"], "url": {"x": [1]})")}, R"("extra": [1, 2], )"),
         "", true},
        {"trailing white space", db_of({entry("Game")}) + " \t\r\n", "", true},
        {"trailing text", db_of({entry("Game")}) + " x", "trailing characters", true},
        {"trailing form feed", db_of({entry("Game")}) + "\f", "trailing characters", true},
        {"missing games", R"({"version": 3})", "missing field `games`", false},
        {"version not a number", R"({"version": "3", "games": [["g", ["g.exe"]]]})",
         "invalid type: string \"3\"", false},
        {"depth 128", nested(128), "", false},
        {"depth 129", nested(129), "recursion limit exceeded", false},
    };
}

// For a refused row only the start of the message is compared against the expected prefix.
TEST(ParseDb, EdgeCases) {
    for (const Case& c : cases()) {
        auto db = parse_db(c.text);
        if (c.error.empty()) {
            // The message is read only when parsing failed, since error() is meaningful only then.
            EXPECT_TRUE(db) << c.label << ": " << (db ? "" : db.error().message);
        } else {
            // ASSERT stops at a wrongly accepted row, so error() is never read from a success
            // value.
            ASSERT_FALSE(db) << c.label;
            EXPECT_TRUE(db.error().message.starts_with(c.error))
                << c.label << ": " << db.error().message;
        }
    }
}

TEST(ParseDb, ReadsEveryMember) {
    // Array form: version, updated, then entries as [name, exes, icon]; executables keep the case
    // they were written in.
    auto db = parse_db(R"([7, "2026-01-01", [["Game", ["a.exe", "B.EXE"], null]]])");
    ASSERT_TRUE(db);
    const GameDbFile expected{7, "2026-01-01", {{"Game", {"a.exe", "B.EXE"}, std::nullopt}}};
    EXPECT_EQ(*db, expected);
    // Object keys may come in any order, and a missing `updated` reads as an empty string.
    auto without_updated = parse_db(R"({"games": [{"exe": ["x"], "name": "X"}], "version": 2})");
    ASSERT_TRUE(without_updated);
    EXPECT_EQ(without_updated->updated, "");
}

// For the cases whose verdict is JSON's alone, Python's reader with duplicate keys refused must
// reach the same verdict as ours.
TEST(ParseDb, PythonJsonAgreesOnJsonLevelCases) {
    testing::TempDir dir;
    std::string joined;
    std::vector<bool> ours;
    for (const Case& c : cases()) {
        if (c.json_level) {
            // Texts are separated by a single NUL byte, which none of them contains, so the oracle
            // can split them apart again.
            joined += (ours.empty() ? "" : std::string(1, '\0')) + c.text;
            // Only acceptance is recorded; the oracle is not asked to match error texts.
            ours.push_back(c.error.empty());
        }
    }
    testing::write_file(dir / "texts", joined);
    const auto python = testing::run_python(
        testing::source_dir() / "core/games/tests/db_json_oracle.py", {(dir / "texts").string()});
    // A missing interpreter skips the test rather than failing it; a run that fails still fails
    // the assertion below.
    if (!python) {
        GTEST_SKIP() << "python3 is not available here";
    }
    ASSERT_EQ(python->exit_code, 0) << python->output;
    // One line per text in the order written, so the comparison also checks that the oracle
    // handled every text.
    std::string expected;
    for (bool accepted : ours) {
        expected += accepted ? "accept\n" : "refuse\n";
    }
    EXPECT_EQ(python->output, expected);
}

}  // namespace
}  // namespace nurvo::games
