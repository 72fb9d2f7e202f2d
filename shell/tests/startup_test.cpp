// The primary start's preparations: the relaunch marker, the clips-folder migration, the system
// description, the start-with-Windows command, the running-session marker, the logger's
// failure and the start-up lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/settings_file.h"
#include "core/crash/session.h"
#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "core/os/std_error.h"
#include "core/testing/captured_log.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "shell/flavour.h"
#include "shell/os_description.h"
#include "shell/startup.h"

namespace nurvo::startup {
namespace {

using nurvo::testing::TempDir;

// Each row parses its arguments, lays out the marker, and checks the background flag and whether
// the marker remains. Only the content show, with blanks and line ends around it trimmed, keeps
// the window, so "Show" starts hidden because case counts.
TEST(RelaunchMarker,
     ShowKeepsTheWindowAnythingElseStartsHiddenAndTheFileGoesUnlessInTheBackground) {
    struct Row {
        std::vector<std::string> arguments;
        std::optional<std::string> content;  // none: no file
        bool folder;                         // a folder in its place: unreadable
        bool background;
        bool file_left;
    };
    const std::vector<Row> rows = {
        {{"--after-update"}, " show\r\n", false, false, false},
        {{"--after-update"}, "show", false, false, false},
        {{"--after-update"}, "background", false, true, false},
        {{"--after-update"}, "Show", false, true, false},
        {{"--after-update"}, "", false, true, false},
        {{"--after-update"}, std::nullopt, false, true, false},
        {{"--after-update"}, std::nullopt, true, true, true},
        // With --tray the marker is neither read nor deleted.
        {{"--after-update", "--tray"}, "show", false, true, true},
        // Without --after-update it is not looked at.
        {{}, "show", false, false, true},
        // Before the command line: a command deletes it too.
        {{"--after-update", "status"}, "show", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.arguments) + " " +
                     row.content.value_or("<none>"));
        TempDir data;
        const auto marker = data / "update-relaunch";
        if (row.content) {
            nurvo::testing::write_file(marker, *row.content);
        }
        // A folder at the marker's path gives a hidden start, and the folder stays.
        if (row.folder) {
            std::filesystem::create_directories(marker / "inside");
        }
        StartupArgs args = StartupArgs::parse(row.arguments, "nurvo-app");
        // The --tray row expects background even for show, since --tray alone starts hidden. With
        // no arguments the start stays in the foreground.
        apply_relaunch_marker(args, data.path());
        EXPECT_EQ(args.background, row.background);
        EXPECT_EQ(std::filesystem::exists(marker), row.file_left);
    }
}

// Runs migrate_clips_folder on a fresh data folder with the default <data>/Videos/Nurvo and the
// other flavour's name Nurvo Dev, collecting every error text it reports.
struct Migration {
    TempDir data;
    std::filesystem::path videos = data / "Videos";
    std::vector<std::string> errors;

    void run(const std::filesystem::path& default_clips = {}) {
        migrate_clips_folder(data.path(), default_clips.empty() ? videos / "Nurvo" : default_clips,
                             "Nurvo Dev",
                             [this](std::string_view text) { errors.emplace_back(text); });
    }
    // The migration acts only while this file exists and removes it once done.
    std::filesystem::path marker() const { return data / "migrated-from-nurvo"; }
    std::filesystem::path config() const { return data / "config.toml"; }
};

// With a marker and no configured clips folder, the other flavour's folder beside the default is
// saved: <data>/Videos/Nurvo becomes <data>/Videos/Nurvo Dev.
TEST(ClipsFolderMigration, WithoutAClipsFolderTheOtherFlavoursDefaultIsSavedAndTheMarkerGoes) {
    Migration m;
    nurvo::testing::write_file(m.marker(), "");
    m.run();
    EXPECT_TRUE(m.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(m.marker()));
    const std::string expected = os::path_to_utf8(m.videos / "Nurvo Dev");
    EXPECT_EQ(config::load_settings(m.config()).config.storage.clips_dir, expected);
    // When Python can be run, a separate reader must find the same path in the saved file. Without
    // Python that check is skipped.
    if (auto read = nurvo::testing::run_python(
            std::filesystem::path(NURVO_SOURCE_DIR) / "shell/tests/read_clips_dir.py",
            {os::path_to_utf8(m.config())})) {
        EXPECT_EQ(read->exit_code, 0) << read->output;
        EXPECT_EQ(read->output, expected);
    }
}

// A clips folder already set wins. The file keeps its bytes and its write time, so it was not
// rewritten, and the marker still goes.
TEST(ClipsFolderMigration, AConfiguredClipsFolderIsKeptAndTheFileNotWritten) {
    Migration m;
    config::Config settings;
    settings.storage.clips_dir = os::path_to_utf8(m.data / "Mine");
    ASSERT_TRUE(config::save_settings(settings, m.config()));
    const std::string before = nurvo::testing::read_file(m.config());
    const auto written = std::filesystem::last_write_time(m.config());
    nurvo::testing::write_file(m.marker(), "");
    m.run();
    EXPECT_FALSE(std::filesystem::exists(m.marker()));
    EXPECT_EQ(nurvo::testing::read_file(m.config()), before);
    EXPECT_EQ(std::filesystem::last_write_time(m.config()), written);
}

// A folder named like the save's temporary file makes the save fail. That gives one error line,
// prefixed and ending in a newline, and the marker is kept. Removing the folder lets the next run
// finish and drop the marker.
TEST(ClipsFolderMigration, AFailedSaveSaysSoAndKeepsTheMarkerForTheNextStart) {
    Migration m;
    nurvo::testing::write_file(m.marker(), "");
    // The save's temporary file cannot be made: a folder holds its name.
    std::filesystem::create_directories(m.data / "config.toml.tmp" / "inside");
    m.run();
    ASSERT_EQ(m.errors.size(), 1U);
    EXPECT_TRUE(m.errors[0].starts_with("cannot keep the old clips folder: ")) << m.errors[0];
    EXPECT_TRUE(m.errors[0].ends_with("\n"));
    EXPECT_TRUE(std::filesystem::exists(m.marker()));
    // Once the obstacle is gone, the next start finishes the job.
    std::filesystem::remove_all(m.data / "config.toml.tmp");
    m.errors.clear();
    m.run();
    EXPECT_TRUE(m.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(m.marker()));
}

// Without a marker nothing is written. A default of just Nurvo has no parent to hold the sibling
// folder, so the marker goes and no config is made.
TEST(ClipsFolderMigration, NoMarkerChangesNothingAndADefaultWithoutParentOnlyDropsTheMarker) {
    Migration m;
    m.run();
    EXPECT_FALSE(std::filesystem::exists(m.config()));
    nurvo::testing::write_file(m.marker(), "");
    m.run("Nurvo");
    EXPECT_FALSE(std::filesystem::exists(m.config()));
    EXPECT_FALSE(std::filesystem::exists(m.marker()));
}

// A build number from 22000 up names Windows 11, and below it Windows 10. One that does not parse
// as a 32-bit number, such as 22000a or 4294967296, gives plain Windows. The text keeps the build
// as given (+22000 stays), an empty display part is left out, and the update follows a dot.
TEST(OsDescription, TheBuildNumberNamesTheSystemAndBlanksCollapse) {
    struct Row {
        std::string build;
        std::string display;
        std::optional<std::uint32_t> update;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"22000", "21H2", 194, "Windows 11 21H2 (build 22000.194), x86_64"},
        {"21999", "", std::nullopt, "Windows 10 (build 21999), x86_64"},
        {"+22000", "23H2", 0, "Windows 11 23H2 (build +22000.0), x86_64"},
        {"22000a", "", 5, "Windows (build 22000a.5), x86_64"},
        {"", "", std::nullopt, "Windows (build ), x86_64"},
        {"4294967296", "", std::nullopt, "Windows (build 4294967296), x86_64"},
        {"19045", "22H2", 3803, "Windows 10 22H2 (build 19045.3803), x86_64"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        OsFacts facts{windows_name(row.build), row.display, row.build, row.update};
        EXPECT_EQ(format_os_description(facts), row.text);
    }
    // Pairs of blanks, left to right, without overlap: three become two.
    EXPECT_EQ(format_os_description(OsFacts{"A ", "", "1", std::nullopt}), "A  (build 1), x86_64");
    // A lone sign has no digits and a minus is refused, while 4294967295, the largest 32-bit
    // value, still parses.
    EXPECT_EQ(parse_build_number("+"), std::nullopt);
    EXPECT_EQ(parse_build_number("4294967295"), 4294967295U);
    EXPECT_EQ(parse_build_number("-1"), std::nullopt);
}

// PRETTY_NAME is used with its quotes taken off. In single quotes a backslash stays literal, and
// in double quotes a backslash before a quote becomes a quote. Without PRETTY_NAME the name is
// Linux, and the kernel release takes the build's place.
TEST(OsDescription, OnLinuxThePrettyNameAndTheKernelRelease) {
    const std::string os_release =
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "VERSION_ID=\"12\"\n";
    EXPECT_EQ(format_os_description(linux_facts(os_release, "6.1.0-18-amd64")),
              "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64), x86_64");
    EXPECT_EQ(format_os_description(linux_facts("PRETTY_NAME='Plain \\ Linux'\n", "6.1")),
              "Plain \\ Linux (build 6.1), x86_64");
    EXPECT_EQ(format_os_description(linux_facts("PRETTY_NAME=\"Say \\\"hi\\\"\"", "6.1")),
              "Say \"hi\" (build 6.1), x86_64");
    EXPECT_EQ(format_os_description(linux_facts("NAME=x\n", "")), "Linux (build ), x86_64");
}

// A path with a space is quoted whole and --background is appended, so the autostart entry starts
// hidden.
TEST(Startup, TheAutostartCommandQuotesTheProgramAndTheLabelCarriesTheVersion) {
    EXPECT_EQ(autostart_command(os::path_from_utf8("/opt/my apps/nurvo")),
              "\"/opt/my apps/nurvo\" --background");
    EXPECT_EQ(application_label("Nurvo"), "Nurvo 1.1.0");
    EXPECT_EQ(application_label("Nurvo Dev"), "Nurvo Dev 1.1.0");
    EXPECT_TRUE(os::executable_path().has_value());
}

// Only a file named exactly nurvo-recorder maps to nurvo beside it. Other names, and a folder
// named nurvo-recorder, are left as they are.
TEST(Startup, TheAutostartEntryNamesTheProgramTheUserStarts) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/opt/nurvo/nurvo-recorder", "/opt/nurvo/nurvo"},
        {"/opt/nurvo/nurvo", "/opt/nurvo/nurvo"},
        {"/opt/nurvo/nurvo-update-test", "/opt/nurvo/nurvo-update-test"},
        {"/opt/nurvo-recorder/Nurvo.exe", "/opt/nurvo-recorder/Nurvo.exe"},
    };
    for (const auto& [executable, started] : rows) {
        EXPECT_EQ(program_to_start(os::path_from_utf8(executable)), os::path_from_utf8(started))
            << executable;
    }
}

// The channel text is trimmed and compared case-sensitively with dev, and anything else, empty
// included, is production. other_flavour swaps the two.
TEST(Startup, TheFlavourFollowsTheChannelText) {
    EXPECT_EQ(flavour_of_channel("dev"), BuildFlavour::dev);
    EXPECT_EQ(flavour_of_channel(" dev\n"), BuildFlavour::dev);
    EXPECT_EQ(flavour_of_channel("production"), BuildFlavour::production);
    EXPECT_EQ(flavour_of_channel("Dev"), BuildFlavour::production);
    EXPECT_EQ(flavour_of_channel(""), BuildFlavour::production);
    EXPECT_EQ(product_name_of(other_flavour(BuildFlavour::production)), "Nurvo Dev");
    EXPECT_EQ(default_pipe_name_of(other_flavour(BuildFlavour::dev)), "nurvo");
}

TEST(SessionMarker, ThreeLinesWrittenInPlaceAndRemovedAtTheEnd) {
    TempDir data;
    ASSERT_TRUE(crash::begin_session(data / "fresh", "Nurvo 1.1.0", 1765000000, 4242));
    EXPECT_EQ(nurvo::testing::read_file(data / "fresh" / "session.running"),
              "app=Nurvo 1.1.0\nstarted=1765000000\npid=4242\n");
    EXPECT_FALSE(std::filesystem::exists(data / "fresh" / "session.running.tmp"));
    ASSERT_TRUE(crash::begin_session(data / "fresh", "Nurvo Dev 1.1.0", 0, 1));
    EXPECT_EQ(nurvo::testing::read_file(data / "fresh" / "session.running"),
              "app=Nurvo Dev 1.1.0\nstarted=0\npid=1\n");
    crash::end_session(data / "fresh");
    EXPECT_FALSE(std::filesystem::exists(data / "fresh" / "session.running"));
    crash::end_session(data / "fresh");  // nothing there: no complaint
}

// Each record is joined as target, level name and message. With --tray the first line says
// background, and --after-update adds the after-an-update line; no arguments give just the
// starting line.
TEST(Startup, TheStartUpLinesComparedWhole) {
    auto& log = nurvo::testing::CapturedLog::fresh();
    log_startup_lines(StartupArgs::parse({"--tray", "--after-update"}, "nurvo-app"),
                      os::path_from_utf8("/home/a/.local/share/Nurvo"));
    log_startup_lines(StartupArgs::parse({}, "nurvo-app"), os::path_from_utf8("/d"));
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        lines.push_back(record.target + " " + std::string(log::level_name(record.level)) + " " +
                        record.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Nurvo::startup INFO Nurvo 1.1.0 starting in the background (data: "
                         "/home/a/.local/share/Nurvo)",
                         "Nurvo::startup INFO started after an update (Nurvo 1.1.0)",
                         "Nurvo::startup INFO Nurvo 1.1.0 starting (data: /d)",
                     }));
}

// A file where the logs folder should be makes the logger fail. It must report exactly one line
// through the callback to standard error and let the statement reach exit(0), so logging failure
// does not end the process.
TEST(StartupDeathTest, ALogFolderThatIsAFileDisablesLoggingAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir data;
            nurvo::testing::write_file(data / "logs", "not a folder");
            install_logger(data / "logs" / "nurvo.log", false,
                           [](std::string_view text) { os::write_standard_error(text); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^logging disabled: .+\n$");
}

}  // namespace
}  // namespace nurvo::startup
