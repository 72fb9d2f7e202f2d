/*
 * Tests the start-up check that reads the previous run's session.running marker, compares its
 * start time with the boot time and decides whether an abnormal-exit report is written. Each case
 * sets up an old marker and a two-line log, then runs check_previous_session. It then checks that
 * a fresh marker for this process has replaced the old one, whatever the outcome. end_session
 * removes the marker, and boot_time_of supplies the boot time used in the comparison.
 */
#include "core/crash/session.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/crash/report.h"
#include "core/os/process_id.h"
#include "core/testing/temp_dir.h"

namespace nurvo::crash {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each case gives the old marker text, the boot time the check sees, whether a report is expected
// and the app line that report must carry.
struct Case {
    const char* effect;
    std::optional<std::string> marker;  // none: no marker file
    std::optional<std::uint64_t> boot_time;
    bool report;
    std::string app_line = "app: Nurvo 1.0.0";
};

// A start time before the boot time gives no report. A start at or after the boot, an unknown boot
// time, or a missing or non-numeric started value all give one. For example, started=99 against
// boot 100 gives no report, while started=100 gives one. A marker that does not read as UTF-8
// gives no report.
TEST(PreviousSession, TheMarkerDecides) {
    const std::vector<Case> cases{
        {"first start: marker only", std::nullopt, 100, false},
        {"started before the boot: no report", "app=Nurvo 1.0.0\nstarted=99\npid=1\n", 100, false},
        {"started at the boot: report", "app=Nurvo 1.0.0\nstarted=100\npid=1\n", 100, true},
        {"no boot time: report", "app=Nurvo 1.0.0\nstarted=99\npid=1\n", std::nullopt, true},
        {"no started line: report", "app=Nurvo 1.0.0\npid=1\n", 100, true},
        {"letters: report", "app=Nurvo 1.0.0\nstarted=abc\n", 100, true},
        {"a plus sign parses: +100 at boot 100 is a report", "app=Nurvo 1.0.0\nstarted=+100\n", 100,
         true},
        {"a plus sign parses: +99 is before the boot", "app=Nurvo 1.0.0\nstarted= +99 \n", 100,
         false},
        {"no app line: unknown", "started=5\n", std::nullopt, true, "app: unknown"},
        {"an empty app stays empty", "app=\nstarted=5\n", std::nullopt, true, "app: "},
        {"not UTF-8: unreadable, no report", "app=\xff\nstarted=5\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const TempDir data;
        write_file(data / "nurvo.log", "previous 1\nprevious 2\n");
        if (c.marker) {
            write_file(data / "session.running", *c.marker);
        }
        // The report's app line comes from the old marker, while its os line and the "detected by"
        // text come from this check.
        const SessionCheck check{data.path(), data / "nurvo.log", "Nurvo 1.1.0", "Linux x86_64",
                                 c.boot_time};
        const std::optional<fs::path> report = check_previous_session(check, Redactor());
        EXPECT_EQ(report.has_value(), c.report) << c.effect;
        const std::string marker = read_file(data / "session.running");
        // In every case the marker is rewritten for this run with exactly three lines: app,
        // started and this process's id.
        EXPECT_TRUE(marker.starts_with("app=Nurvo 1.1.0\nstarted=")) << c.effect;
        EXPECT_TRUE(marker.ends_with("\npid=" + std::to_string(os::current_process_id()) + "\n"))
            << c.effect;
        EXPECT_EQ(std::count(marker.begin(), marker.end(), '\n'), 3) << c.effect;
        if (report) {
            const std::string text = read_file(*report);
            EXPECT_NE(text.find("kind: abnormal-exit\n" + c.app_line + "\nos: Linux x86_64\n"),
                      std::string::npos)
                << c.effect << "\n"
                << text;
            EXPECT_NE(text.find("message: the previous session did not shut down cleanly (no "
                                "panic was recorded: a native crash, or the process was ended); "
                                "detected by Nurvo 1.1.0 at start\n"),
                      std::string::npos);
            // The report ends with every line of the previous log, here two.
            EXPECT_TRUE(text.ends_with("last log lines (2):\nprevious 1\nprevious 2\n"));
        }
    }
}

// check_previous_session creates a missing data folder for the marker. end_session deletes the
// marker and does nothing when it is already gone.
TEST(PreviousSession, EndRemovesTheMarker) {
    const TempDir data;
    std::ignore =
        check_previous_session({data / "nested", data / "nurvo.log", "N", "os", 1}, Redactor());
    EXPECT_TRUE(fs::exists(data / "nested" / "session.running")) << "the folder is created";
    end_session(data / "nested");
    EXPECT_FALSE(fs::exists(data / "nested" / "session.running"));
    end_session(data / "nested");  // nothing there: no complaint
}

// The second argument counts thousandths of a second and is cut to whole seconds. For example,
// 1000 - 999 gives 1. An uptime longer than the current time gives 0, and no current time gives no
// boot time.
TEST(BootTime, IsNowMinusUptime) {
    EXPECT_EQ(boot_time_of(1000, 999'999), 1) << "uptime in whole seconds";
    EXPECT_EQ(boot_time_of(10, 50'000), 0) << "floored at 0";
    EXPECT_EQ(boot_time_of(std::nullopt, 5), std::nullopt) << "a clock before 1970";
}

}  // namespace
}  // namespace nurvo::crash
