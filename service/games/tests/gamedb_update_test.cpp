// The games-database update against a scripted platform: what is fetched, stored and put in
// force for each answer of the update server, and the thread's wait and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "service/games/gamedb.h"
#include "service/games/gamedb_update.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::games {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using service::testing::fake_platform;
using service::testing::make_daemon;
using service::testing::service_lines;
namespace fs = std::filesystem;

// The update server's origin. db_url and sig_url are the two URLs the update fetches below it, and
// the scripted platform answers each by its exact URL.
constexpr std::string_view origin = "https://updates.test";
const std::string db_url = "https://updates.test/games/games.json";
const std::string sig_url = "https://updates.test/games/games.json.sig";

std::string fixture(std::string_view name) {
    return nurvo::testing::read_file(nurvo::testing::source_dir() / "testdata/gamedb" / name);
}

// Signing with the test-data key and the test origin; a daemon given no signing options has no
// update key.
GameDbSigning signing() {
    return GameDbSigning{"production", fixture("key.pub.b64"), std::string(origin)};
}

// Wraps text as a successful response body of raw bytes.
Result<std::vector<std::uint8_t>> body(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The data folder's files by name.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            // A subfolder is recorded as "/", so a comparison shows where a folder stands in place
            // of a file.
            files[entry.path().filename().string()] =
                entry.is_regular_file() ? nurvo::testing::read_file(entry.path()) : "/";
        }
    }
    return files;
}

// Reduces an outcome to one string, so each case states its expectation as text; anything that is
// neither Updated nor UpToDate is read as Skipped.
std::string describe(const UpdateOutcome& result) {
    if (const auto* updated = std::get_if<outcome::Updated>(&result)) {
        return "updated v" + std::to_string(updated->version);
    }
    if (std::holds_alternative<outcome::UpToDate>(result)) {
        return "up to date";
    }
    return "skipped: " + std::get<outcome::Skipped>(result).reason;
}

struct Served {
    std::map<std::string, Result<std::vector<std::uint8_t>>> responses;
};

// Each case scripts the server's answers and then checks the outcome text, the URLs fetched, the
// version and table in force, the stored files and the log lines. A missing key stops the update
// before any fetch. A list that is not newer, not UTF-8 or not parseable stops it before the
// signature is fetched. Signature problems show up only after that second fetch.
TEST(GamesDatabaseUpdate, OutcomesForEachAnswerOfTheServer) {
    const std::string v5 = fixture("db-v5.json");
    const std::string v5_sig = fixture("v5.sig.b64");
    const struct Case {
        std::string label;
        bool with_key;
        std::map<std::string, Result<std::vector<std::uint8_t>>> served;
        std::string expected;
        bool signature_fetched;
    } cases[] = {
        {"a newer signed list",
         true,
         {{db_url, body(v5)}, {sig_url, body(v5_sig)}},
         "updated v5",
         true},
        {"the version in force",
         true,
         {{db_url, body(fixture("db-v3.json"))}},
         "up to date",
         false},
        {"an older version",
         true,
         {{db_url, body(R"({"version": 2, "games": [{"name": "Old", "exe": ["old.exe"]}]})")}},
         "up to date",
         false},
        {"no key in this build",
         false,
         {{db_url, body(v5)}, {sig_url, body(v5_sig)}},
         "skipped: this build has no update key: only the bundled games database",
         false},
        {"no server", true, {}, "skipped: cannot connect to " + db_url, false},
        {"a body that is not UTF-8",
         true,
         {{db_url, body("{\"version\": 5, \xff}")}},
         "skipped: not UTF-8 text",
         false},
        {"a list that does not parse",
         true,
         {{db_url, body(R"({"version": 5})")}},
         "skipped: " + nurvo::games::parse_db(R"({"version": 5})").error().message,
         false},
        {"no signature",
         true,
         {{db_url, body(v5)}},
         "skipped: games database signature: cannot connect to " + sig_url,
         true},
        {"a signature that is not base64",
         true,
         {{db_url, body(v5)}, {sig_url, body("%%%")}},
         "skipped: " + signing::decode_base64_text("%%%").error().message,
         true},
        {"the signature of another version",
         true,
         {{db_url, body(v5)}, {sig_url, body(fixture("v4.sig.b64"))}},
         "skipped: " +
             verify_signature(fixture("key.pub.b64"), fixture("v4.sig.b64"), v5, 5).error().message,
         true},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case in every failure below, since all the cases share one test.
        SCOPED_TRACE(c.label);
        // A fresh data folder and daemon for each case keep stored files and an installed database
        // from leaking into the next case.
        TempDir data;
        media::testing::PlatformScript script;
        script.http_responses = c.served;
        auto platform = fake_platform(data, std::move(script));
        ServiceOptions options;
        if (c.with_key) {
            options.game_db_signing = signing();
        }
        auto daemon = make_daemon(platform, {}, options);
        CapturedLog& log = CapturedLog::fresh();

        EXPECT_EQ(describe(run_update(daemon->gamedb_update_inputs())), c.expected);

        const auto fetched = platform->calls_of("http_get");
        const bool updated = c.expected == "updated v5";
        // Without a key nothing is fetched. Otherwise the list is fetched, and the signature only
        // when the list parsed as newer: "the version in force" fetches once, "no signature"
        // twice.
        EXPECT_EQ(fetched.size(), !c.with_key ? 0U : c.signature_fetched ? 2U : 1U);
        if (!fetched.empty()) {
            // The fake platform records each fetch as its URL with its size limit: 4194304 bytes
            // (4 MiB) for the list and 4096 for the signature.
            EXPECT_EQ(fetched[0].arguments, db_url + " (at most 4194304 bytes)");
        }
        if (fetched.size() > 1) {
            EXPECT_EQ(fetched[1].arguments, sig_url + " (at most 4096 bytes)");
        }
        // The daemon starts with the v3 database. Only a successful update installs v5, whose
        // table alone knows fixture5.exe.
        EXPECT_EQ(daemon->games().database_version(), updated ? 5U : 3U);
        EXPECT_EQ(daemon->games().lookup("fixture5.exe").has_value(), updated);
        if (updated) {
            // A success stores exactly the list and its signature and logs one INFO line. Every
            // other outcome writes nothing and logs no service line.
            EXPECT_EQ(files_in(data.path()), (std::map<std::string, std::string>{
                                                 {"games.json", v5}, {"games.json.sig", v5_sig}}));
            EXPECT_EQ(service_lines(log),
                      std::vector<std::string>{"davive::gamedb INFO games database updated to v5"});
        } else {
            EXPECT_TRUE(files_in(data.path()).empty());
            EXPECT_TRUE(service_lines(log).empty());
        }
    }
}

// A store that fails must leave v3 in force and the data folder as it was.
TEST(GamesDatabaseUpdate, AStoreFailureLeavesTheDatabaseInForce) {
    TempDir data;
    nurvo::testing::write_file(data / "file", "");
    media::testing::PlatformScript script;
    script.http_responses = {{db_url, body(fixture("db-v5.json"))},
                             {sig_url, body(fixture("v5.sig.b64"))}};
    auto platform = fake_platform(data, std::move(script));
    // The data folder lies below a regular file: it cannot be made.
    media::testing::PlatformScript below_file;
    below_file.http_responses = {{db_url, body(fixture("db-v5.json"))},
                                 {sig_url, body(fixture("v5.sig.b64"))}};
    // data_dir lies beneath the regular file made above, so creating that folder fails.
    below_file.data_dir = data / "file" / "Nurvo";
    below_file.default_clips_dir = data / "Videos";
    auto blocked = std::make_shared<media::testing::FakePlatform>(std::move(below_file));
    ServiceOptions options;
    options.game_db_signing = signing();
    auto daemon = make_daemon(blocked, {}, options);

    // The exact skip reason comes from the filesystem error, so the test checks only the prefix
    // and that a reason follows it.
    const std::string result = describe(run_update(daemon->gamedb_update_inputs()));
    EXPECT_TRUE(result.starts_with("skipped: ")) << result;
    EXPECT_NE(result, "skipped: ");
    EXPECT_EQ(daemon->games().database_version(), 3U);
    EXPECT_FALSE(daemon->games().lookup("fixture5.exe"));
    EXPECT_EQ(files_in(data.path()), (std::map<std::string, std::string>{{"file", ""}}));
}

// load_saved must finish a store that stopped after the list's rename but before the signature's.
TEST(GamesDatabaseUpdate, AStoreCutBetweenItsRenamesIsFinishedAtTheNextStart) {
    TempDir data;
    const std::string v5 = fixture("db-v5.json");
    const std::string v5_sig = fixture("v5.sig.b64");
    // The signature's place is taken by a folder that is not empty: its rename fails after the
    // database has moved, as a power cut there would leave it.
    fs::create_directories(data / "games.json.sig" / "in-the-way");
    // store reports failure, yet games.json already holds v5 and the signature is left waiting as
    // games.json.sig.new.
    EXPECT_FALSE(store(data.path(), "production", v5, v5_sig));
    EXPECT_EQ(nurvo::testing::read_file(data / "games.json"), v5);
    EXPECT_EQ(nurvo::testing::read_file(data / "games.json.sig.new"), v5_sig);

    // Removing the obstruction stands for the next start. load_saved then moves the pending
    // signature into place, removes the .new file and chooses v5 over the v3 fallback.
    fs::remove_all(data / "games.json.sig");
    const nurvo::games::GameDbFile chosen =
        load_saved(data.path(), signing(), *nurvo::games::parse_db(fixture("db-v3.json")));
    EXPECT_EQ(chosen.version, 5U);
    EXPECT_EQ(nurvo::testing::read_file(data / "games.json.sig"), v5_sig);
    EXPECT_FALSE(fs::exists(data / "games.json.sig.new"));
}

// The signature's file name carries the key name, games.json.dev.sig for "dev". The production key
// uses plain games.json.sig, as the other tests show.
TEST(GamesDatabaseUpdate, StoreWritesBothCopiesAndReplacesOlderOnes) {
    TempDir data;
    nurvo::testing::write_file(data / "games.json", "old");
    nurvo::testing::write_file(data / "games.json.dev.sig", "old signature");
    // store creates a missing folder, nested ones included, and overwrites the existing copies.
    ASSERT_TRUE(store(data / "deeper", "dev", "db", "sig"));
    ASSERT_TRUE(store(data.path(), "dev", "db", "sig"));
    EXPECT_EQ(files_in(data.path()),
              (std::map<std::string, std::string>{
                  {"deeper", "/"}, {"games.json", "db"}, {"games.json.dev.sig", "sig"}}));
    EXPECT_EQ(files_in(data / "deeper"), (std::map<std::string, std::string>{
                                             {"games.json", "db"}, {"games.json.dev.sig", "sig"}}));
}

// update_loop waits on the daemon's clock before fetching, and a ManualClock lets the test control
// that wait.
TEST(GamesDatabaseUpdate, TheThreadWaitsTwentySecondsThenLogsTheOutcome) {
    TempDir data;
    media::testing::PlatformScript script;
    script.http_responses = {{db_url, body(fixture("db-v5.json"))},
                             {sig_url, body(fixture("v5.sig.b64"))}};
    auto platform = fake_platform(data, std::move(script));
    auto clock = std::make_shared<ManualClock>();
    ServiceOptions options;
    options.game_db_signing = signing();
    auto daemon = make_daemon(platform, {}, options, Environment{clock});
    CapturedLog& log = CapturedLog::fresh();

    std::thread updater([daemon] { update_loop(daemon->gamedb_update_inputs()); });
    // At 19 seconds the wait has not ended, so nothing has been fetched yet.
    clock->advance(std::chrono::seconds(19));
    EXPECT_TRUE(platform->calls_of("http_get").empty());
    // run_freely lets the rest of the wait pass. The loop then runs one update and returns,
    // logging the update's line and then the service's line.
    clock->run_freely();
    updater.join();
    EXPECT_EQ(service_lines(log),
              (std::vector<std::string>{"davive::gamedb INFO games database updated to v5",
                                        "davive::service INFO games database: now v5"}));
}

TEST(GamesDatabaseUpdate, TheThreadLogsUpToDateAtDebugAndSkipsAtInfo) {
    // "Up to date" is logged at DEBUG, while a skip for a missing key is logged at INFO with its
    // reason.
    for (const bool with_key : {true, false}) {
        TempDir data;
        media::testing::PlatformScript script;
        script.http_responses = {{db_url, body(fixture("db-v3.json"))}};
        auto platform = fake_platform(data, std::move(script));
        auto clock = std::make_shared<ManualClock>();
        // Freeing the clock before the loop ends its wait at once, so update_loop can run on this
        // thread.
        clock->run_freely();
        ServiceOptions options;
        if (with_key) {
            options.game_db_signing = signing();
        }
        CapturedLog& log = CapturedLog::fresh();
        update_loop(make_daemon(platform, {}, options, Environment{clock})->gamedb_update_inputs());
        EXPECT_EQ(service_lines(log),
                  std::vector<std::string>{
                      with_key ? "davive::service DEBUG games database is up to date"
                               : "davive::service INFO games database update skipped: this build "
                                 "has no update key: only the bundled games database"});
    }
}

// A stop requested during the wait ends the loop without any download.
TEST(GamesDatabaseUpdate, AStoppingServiceEndsTheWaitWithoutFetching) {
    TempDir data;
    auto platform = fake_platform(data);
    auto clock = std::make_shared<ManualClock>();
    ServiceOptions options;
    options.game_db_signing = signing();
    auto daemon = make_daemon(platform, {}, options, Environment{clock});
    std::thread updater([daemon] { update_loop(daemon->gamedb_update_inputs()); });
    clock->advance(std::chrono::seconds(5));
    // The stop comes at 5 seconds, well inside the twenty-second wait.
    daemon->request_stop();
    clock->run_freely();
    updater.join();
    EXPECT_TRUE(platform->calls_of("http_get").empty());
}

}  // namespace
}  // namespace nurvo::service::games
