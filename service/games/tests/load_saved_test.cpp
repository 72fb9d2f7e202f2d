/*
 * Tests how load_saved chooses between the carried database (the v3 fixture) and the copy saved in
 * a data folder. Each case writes a folder from a Files map and calls load_saved with the
 * production signing. It then checks three things: the version returned, the folder's entries
 * afterwards, and the warnings logged. The cases cover moving .new files into place, rejecting
 * signatures, and choosing the signature file by channel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "service/games/gamedb.h"

namespace nurvo::service::games {
namespace {

using nurvo::testing::CapturedLog;
namespace fs = std::filesystem;

// Reads a test file under testdata/gamedb in the source tree. Fixtures are the databases, the
// signatures and the public key, stored as text.
std::string fixture(std::string_view name) {
    return nurvo::testing::read_file(nurvo::testing::source_dir() / "testdata/gamedb" / name);
}

// Per sig_file_name's test, the channel "production" selects games.json.sig; any other channel
// selects games.json.dev.sig.
const GameDbSigning production{"production", fixture("key.pub.b64"), ""};

// Parsed anew on each call and dereferenced, so the v3 fixture must parse. Its version, 3, is what
// the cases expect whenever the saved copy is rejected.
nurvo::games::GameDbFile carried() {
    return *nurvo::games::parse_db(fixture("db-v3.json"));
}

// Files of the data folder, by name: their content, or a folder when the content is "/".
using Files = std::map<std::string, std::string>;

// A "/" entry becomes an empty directory. The cases use this to put a folder where load_saved
// expects a file, making that file unreadable or impossible to replace.
void write(const fs::path& dir, const Files& files) {
    for (const auto& [name, content] : files) {
        if (content == "/") {
            fs::create_directory(dir / name);
        } else {
            nurvo::testing::write_file(dir / name, content);
        }
    }
}

// Lists only the folder's top level and reads directories back as "/". A std::map orders the
// entries by name, so the comparison with Case::after does not depend on directory iteration
// order.
Files read(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] =
            entry.is_directory() ? "/" : nurvo::testing::read_file(entry.path());
    }
    return files;
}

// Each warn-level record becomes "target message"; records at other levels are ignored.
std::vector<std::string> warnings(const CapturedLog& log) {
    std::vector<std::string> found;
    for (const auto& record : log.records()) {
        if (record.level == log::Level::warn) {
            found.push_back(record.target + " " + record.message);
        }
    }
    return found;
}

struct Case {
    std::string label;
    Files before;
    std::uint32_t version;  // of the database in force
    Files after;            // the folder afterwards
    std::string warning;    // empty: none
};

// Example "newer, signature for another version": v4 is saved with a signature whose version field
// reads 04. The text must match exactly, so the carried v3 is returned and the folder is left as
// it was.
TEST(LoadSaved, ChoosesPromotesAndWarns) {
    const std::string v4 = fixture("db-v4.json");
    const std::string v5 = fixture("db-v5.json");
    const std::string v4_sig = fixture("v4.sig.b64");
    const std::string v5_sig = fixture("v5.sig.b64");
    // In "a failed promotion keeps the .new files", games.json is a directory, so the .new
    // database cannot be moved into place. Its signature still moves, and version 4 is returned
    // from the .new copy.
    const Case cases[] = {
        {"same version as the carried list",
         {{"games.json", fixture("db-v3.json")}, {"games.json.sig", fixture("v3.sig.b64")}},
         3,
         {{"games.json", fixture("db-v3.json")}, {"games.json.sig", fixture("v3.sig.b64")}},
         ""},
        {"newer, signed with another key",
         {{"games.json", v4}, {"games.json.sig", fixture("v4-other-key.sig.b64")}},
         3,
         {{"games.json", v4}, {"games.json.sig", fixture("v4-other-key.sig.b64")}},
         "games database: the saved copy is not used (games database signature: the signature "
         "was made with another key)"},
        {"newer, signature for another version",
         {{"games.json", v4}, {"games.json.sig", fixture("v4-zero.sig.b64")}},
         3,
         {{"games.json", v4}, {"games.json.sig", fixture("v4-zero.sig.b64")}},
         "games database: the saved copy is not used (games database signature is for version "
         "04, not 4)"},
        {"newer and signed",
         {{"games.json", v4}, {"games.json.sig", v4_sig}},
         4,
         {{"games.json", v4}, {"games.json.sig", v4_sig}},
         ""},
        {"a .new pair is moved into place",
         {{"games.json.new", v4}, {"games.json.sig.new", v4_sig}},
         4,
         {{"games.json", v4}, {"games.json.sig", v4_sig}},
         ""},
        {"the plain copy with only a .new signature",
         {{"games.json", v4}, {"games.json.sig.new", v4_sig}},
         4,
         {{"games.json", v4}, {"games.json.sig", v4_sig}},
         ""},
        {"a .new copy newer than the plain one",
         {{"games.json.new", v5},
          {"games.json.sig.new", v5_sig},
          {"games.json", v4},
          {"games.json.sig", v4_sig}},
         5,
         {{"games.json", v5}, {"games.json.sig", v5_sig}},
         ""},
        {"an unparsable .new copy",
         {{"games.json.new", "{"}, {"games.json", v4}, {"games.json.sig", v4_sig}},
         4,
         {{"games.json.new", "{"}, {"games.json", v4}, {"games.json.sig", v4_sig}},
         ""},
        {"an unreadable signature counts as empty",
         {{"games.json", v4}, {"games.json.sig", "/"}},
         3,
         {{"games.json", v4}, {"games.json.sig", "/"}},
         "games database: the saved copy is not used (invalid signature)"},
        {"a failed promotion keeps the .new files",
         {{"games.json.new", v4}, {"games.json.sig.new", v4_sig}, {"games.json", "/"}},
         4,
         {{"games.json.new", v4}, {"games.json.sig", v4_sig}, {"games.json", "/"}},
         ""},
        {"the other channel's signature file is not read",
         {{"games.json", v4}, {"games.json.dev.sig", v4_sig}},
         3,
         {{"games.json", v4}, {"games.json.dev.sig", v4_sig}},
         "games database: the saved copy is not used (invalid signature)"},
    };
    // Each case gets its own temporary folder and a fresh log, so neither files nor records carry
    // over between cases.
    for (const Case& c : cases) {
        nurvo::testing::TempDir dir;
        write(dir.path(), c.before);
        CapturedLog& log = CapturedLog::fresh();
        const nurvo::games::GameDbFile db = load_saved(dir.path(), production, carried());
        EXPECT_EQ(db.version, c.version) << c.label;
        EXPECT_EQ(read(dir.path()), c.after) << c.label;
        const auto warned = warnings(log);
        if (c.warning.empty()) {
            // googletest evaluates the streamed message only when the expectation fails, so
            // front() is reached only when warned is not empty.
            EXPECT_TRUE(warned.empty()) << c.label << ": " << warned.front();
        } else {
            // Exactly one warning is expected, prefixed by the log target.
            EXPECT_EQ(warned, std::vector<std::string>{"davive::gamedb " + c.warning}) << c.label;
        }
    }
}

// A dev signing reads games.json.dev.sig and accepts v4. With no signing, the carried v3 comes
// back, the folder is untouched and nothing is logged.
TEST(LoadSaved, DevChannelAndNoSigning) {
    nurvo::testing::TempDir dir;
    write(dir.path(),
          {{"games.json", fixture("db-v4.json")}, {"games.json.dev.sig", fixture("v4.sig.b64")}});
    const GameDbSigning dev{"dev", fixture("key.pub.b64"), ""};
    EXPECT_EQ(load_saved(dir.path(), dev, carried()).version, 4U);
    // Taken after the dev load, so the comparison below shows that the unsigned load changes
    // nothing.
    const Files before = read(dir.path());
    CapturedLog& log = CapturedLog::fresh();
    EXPECT_EQ(load_saved(dir.path(), std::nullopt, carried()).version, 3U);
    EXPECT_EQ(read(dir.path()), before);
    EXPECT_TRUE(log.records().empty());
    // Without signing no file is even looked at: a folder that does not exist is fine.
    EXPECT_EQ(load_saved(dir / "missing", std::nullopt, carried()).version, 3U);
}

}  // namespace
}  // namespace nurvo::service::games
