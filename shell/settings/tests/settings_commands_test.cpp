// The settings commands on a Daemon over a temporary data folder: which clips-folder changes
// need the picked folder, what each refusal leaves untouched, and what an apply stores.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "service/rooms.h"
#include "service/tests/daemon_test_support.h"
#include "shell/settings/settings_commands.h"

namespace nurvo::settings_commands {
namespace {

namespace fs = std::filesystem;
using grants::PathRules;

// One daemon over a fresh temporary data folder, set up with the given stored clips folder. checks
// counts the calls to the folder check this Bench hands out.
struct Bench {
    nurvo::testing::TempDir data;
    std::shared_ptr<media::testing::FakePlatform> platform = service::testing::fake_platform(data);
    std::shared_ptr<service::Daemon> daemon;
    int checks = 0;
    // When set, the folder check fails with this reason appended to its fixed prefix.
    std::optional<std::string> refusal;  // what the folder check answers, when set

    explicit Bench(std::optional<std::string> stored) {
        config::Config settings;
        settings.storage.clips_dir = std::move(stored);
        daemon = service::testing::make_daemon(platform, settings);
    }
    FolderCheck check() {
        // The check captures this, so it must not outlive the Bench.
        return [this](const fs::path&) -> Result<void> {
            ++checks;
            if (refusal) {
                return fail("This folder can't hold your clips: " + *refusal);
            }
            return {};
        };
    }
    fs::path file() const { return data / "config.toml"; }
};

// Reads the settings file, or "(none)" when there is no file, so that a missing file compares like
// any other.
std::string config_text(const fs::path& file) {
    return fs::exists(file) ? nurvo::testing::read_file(file) : std::string("(none)");
}

// One row of a clips-folder table: the stored folder, the folder granted by the dialog if any, the
// folder sent, and what the command should answer.
struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::optional<std::string> granted;
    std::optional<std::string> next;
    std::optional<std::string> refusal;  // of the folder check
    std::string expected;                // empty: accepted
    int checks;                          // folder checks made by the command
};

// Each case gets its own Bench and Grants. The command runs once to write a settings file, then
// again with the case's folder, and the file and the record in force are compared before and
// after.
void run_table(PathRules rules, const std::vector<Case>& cases) {
    const std::string not_picked(not_picked_text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench(c.stored);
        grants::Grants grants(rules);
        if (c.granted) {
            grants.grant_clips_folder(os::path_from_utf8(*c.granted));
        }
        bench.refusal = c.refusal;
        // A settings file in place first, so that a refusal can be seen to leave it alone.
        config::Config first = bench.daemon->settings();
        // The first call sends the record unchanged, so its clips folder matches the stored one.
        // checks is reset after it so that only the second call is counted.
        ASSERT_TRUE(set_settings(service::rooms_of(bench.daemon), grants, first, bench.check()));
        const std::string file_before = config_text(bench.file());
        const std::string settings_before = get_settings(bench.daemon->settings_in_force()).value();
        bench.checks = 0;

        config::Config next = bench.daemon->settings();
        next.storage.clips_dir = c.next;
        nurvo::testing::CapturedLog& log = nurvo::testing::CapturedLog::fresh();
        const Result<std::string> answer =
            set_settings(service::rooms_of(bench.daemon), grants, next, bench.check());
        EXPECT_EQ(bench.checks, c.checks);
        int warned = 0;
        for (const auto& record : log.records()) {
            // Only the not-picked refusal logs a warning with this target and text. A refusal by
            // the folder check logs none, so for those rows the count must be zero.
            warned += record.target == log_target && record.message == not_picked_log ? 1 : 0;
        }
        EXPECT_EQ(warned, c.expected == not_picked ? 1 : 0);
        if (c.expected.empty()) {
            ASSERT_TRUE(answer) << answer.error().message;
            EXPECT_EQ(bench.daemon->settings().storage.clips_dir, c.next);
            // An accepted answer opens the outer array and then the record's object.
            EXPECT_EQ(answer->rfind("[{", 0), 0U) << *answer;
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message, c.expected);
            // A refusal leaves both the file and the record in force as they were.
            EXPECT_EQ(config_text(bench.file()), file_before);
            EXPECT_EQ(get_settings(bench.daemon->settings_in_force()).value(), settings_before);
        }
    }
}

// PathRules::windows is passed explicitly, so these rows run on every system. Separators and
// drive-letter case make no change, while name case does and needs the grant.
TEST(SetSettings, WindowsRulePaths) {
    const std::string not_picked(not_picked_text);
    run_table(
        PathRules::windows,
        {
            {"same folder written with / and a trailing separator", R"(D:\Clips)", std::nullopt,
             "D:/Clips/", std::nullopt, "", 0},
            {"drive letter case", R"(D:\Clips)", std::nullopt, R"(d:\Clips)", std::nullopt, "", 0},
            {"name case is a change, not granted", R"(D:\Clips)", R"(D:\Clips)", R"(D:\clips)",
             std::nullopt, not_picked, 0},
            {"name case granted", R"(D:\Clips)", R"(D:\clips)", R"(D:\clips)", std::nullopt, "", 1},
            {"never picked", R"(D:\Clips)", std::nullopt, R"(E:\New)", std::nullopt, not_picked, 0},
            {"granted with backslashes, sent with slashes", std::nullopt, R"(E:\Clips)", "E:/Clips",
             std::nullopt, "", 1},
            {"granted folder's drive gone", std::nullopt, R"(F:\Gone)", R"(F:\Gone)",
             "its drive isn't connected",
             "This folder can't hold your clips: its drive isn't connected", 1},
            {"back to the default folder", R"(D:\Clips)", std::nullopt, std::nullopt, std::nullopt,
             "", 0},
            {"another folder than the granted one", std::nullopt, R"(E:\One)", R"(E:\Two)",
             std::nullopt, not_picked, 0},
        });
}

TEST(SetSettings, NativeRulePaths) {
    // The posix rows run only where the native rules are posix.
    if (grants::native_rules() != PathRules::posix) {
        GTEST_SKIP() << "the Windows rules are checked on every system above";
    }
    const std::string not_picked(not_picked_text);
    // Here a backslash is part of a name. A grant of /x/a\b does not cover /x/a/b, while /x/a/b/
    // equals the stored /x/a/b and needs no grant.
    run_table(
        PathRules::posix,
        {
            {"doubled and trailing separators", "/x/Clips", std::nullopt, "//x/./Clips/",
             std::nullopt, "", 0},
            {"name case", "/x/Clips", std::nullopt, "/x/clips", std::nullopt, not_picked, 0},
            {"a backslash is a name byte", "/x/a/b", R"(/x/a\b)", "/x/a/b/", std::nullopt, "", 0},
            {"granted", "/x/Clips", "/y/Clips/", "/y//Clips", std::nullopt, "", 1},
            {"granted name differs by a backslash", std::nullopt, R"(/x/a\b)", "/x/a/b",
             std::nullopt, not_picked, 0},
        });
}

// A default record with buffer.seconds 7 is stored as 15. The answer carries both the clamped
// record and the warning that says so.
TEST(SetSettings, ClampedValuesComeWithTheirWarnings) {
    Bench bench(std::nullopt);
    grants::Grants grants;
    config::Config next;
    next.buffer.seconds = 7;
    const Result<std::string> answer =
        set_settings(service::rooms_of(bench.daemon), grants, next, bench.check());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_NE(answer->find("\"seconds\":15,"), std::string::npos) << *answer;
    // The warnings array follows the record's closing braces, inside the outer array.
    EXPECT_NE(answer->find("}},[\"buffer.seconds 7 → 15\"]]"), std::string::npos) << *answer;
    EXPECT_EQ(bench.daemon->settings().buffer.seconds, 15U);
}

// A picked folder is accepted, and the settings file, read back by a separate script, names the
// same folder.
TEST(SetSettings, TheAcceptedFolderIsWhatTheFileHolds) {
    Bench bench(std::nullopt);
    grants::Grants grants;
    const std::string folder = os::path_to_utf8(bench.data / "Picked");
    grants.grant_clips_folder(bench.data / "Picked");
    config::Config next;
    next.storage.clips_dir = folder;
    ASSERT_TRUE(set_settings(service::rooms_of(bench.daemon), grants, next, bench.check()));
    // Sent again: no change any more, so no check.
    bench.checks = 0;
    ASSERT_TRUE(set_settings(service::rooms_of(bench.daemon), grants, next, bench.check()));
    EXPECT_EQ(bench.checks, 0);
    const auto read =
        nurvo::testing::run_python(nurvo::testing::source_dir() / "shell/tests/read_clips_dir.py",
                                   {os::path_to_utf8(bench.file())});
    if (!read) {
        return;  // no python3 here (the Windows build under Wine)
    }
    EXPECT_EQ(read->exit_code, 0) << read->output;
    EXPECT_EQ(read->output, folder);
}

// Turning the settings file's path into a folder makes the save fail. The failure text starts with
// the service's prefix, and the record in force is unchanged.
TEST(SetSettings, ASaveThatFailsStoresNothing) {
    Bench bench(std::nullopt);
    grants::Grants grants;
    fs::create_directories(bench.file());  // the settings file is a folder now
    const std::string before = get_settings(bench.daemon->settings_in_force()).value();
    config::Config next;
    next.buffer.seconds = 30;
    const Result<std::string> answer =
        set_settings(service::rooms_of(bench.daemon), grants, next, bench.check());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message.rfind("could not save settings: ", 0), 0U)
        << answer.error().message;
    EXPECT_EQ(get_settings(bench.daemon->settings_in_force()).value(), before);
}

// A call whose folder check is slow is overtaken by another; the one applied last stays.
TEST(SetSettings, InterleavedCallsLeaveTheLastApplied) {
    Bench bench(std::nullopt);
    grants::Grants grants;
    grants.grant_clips_folder(bench.data / "Picked");
    std::mutex mutex;
    std::condition_variable changed;
    bool overtaken = false;
    // slow blocks inside the folder check until the other call has been applied, which forces the
    // order of the two calls.
    const FolderCheck slow = [&](const fs::path&) -> Result<void> {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return overtaken; });
        return {};
    };
    config::Config moving;
    // The mover's record is a default Config with only the clips folder set.
    moving.storage.clips_dir = os::path_to_utf8(bench.data / "Picked");
    std::optional<Result<std::string>> first;
    std::thread mover(
        [&] { first = set_settings(service::rooms_of(bench.daemon), grants, moving, slow); });
    config::Config longer;
    longer.buffer.seconds = 90;
    // This call changes no folder, so it goes straight to apply without a folder check.
    ASSERT_TRUE(set_settings(service::rooms_of(bench.daemon), grants, longer, bench.check()));
    EXPECT_EQ(bench.daemon->settings().buffer.seconds, 90U);
    {
        const std::lock_guard lock(mutex);
        overtaken = true;
    }
    changed.notify_all();
    mover.join();
    // The mover writes first before join returns, so reading it here comes after that write.
    ASSERT_TRUE(first && *first);
    // The mover's record, compared with the one stored before the other call, is what stays.
    EXPECT_EQ(bench.daemon->settings().storage.clips_dir, moving.storage.clips_dir);
    // The whole record is applied, so the other call's 90 seconds give way to the mover's default
    // value.
    EXPECT_EQ(bench.daemon->settings().buffer.seconds, moving.buffer.seconds);
}

}  // namespace
}  // namespace nurvo::settings_commands
