/*
 * Tests how crash reports are formatted, written, pruned and read back. format_report's layout,
 * redaction and message cut are checked as text. write_report is checked for file naming, name
 * clashes and pruning. read_report, report_path, pending_reports and add_found_at_start are
 * checked for how they treat the files they find. Each file test works in its own TempDir, with
 * reports in a crash-reports folder under it, so only the files the test made are counted.
 * panic_at builds a minimal panic report whose time can be chosen, and names_in lists a folder's
 * file names in sorted order.
 */
#include "core/crash/report.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::crash {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The report fields are fixed text and only the time varies, because the time drives the stamp in
// the file name that the file tests check.
CrashReport panic_at(std::string time) {
    CrashReport report;
    report.kind = CrashKind::panic;
    report.app = "Nurvo 1.1.0";
    report.os = "Windows 11 24H2 (build 26100.1), x86_64";
    report.time = std::move(time);
    report.message = "boom";
    return report;
}

// The names are sorted so that comparing them with expected vectors does not depend on the order
// the directory iterator returns them in.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A continuation line of the message is indented two spaces. Log lines pass through the Redactor.
// The log header shows how many lines follow.
TEST(ReportText, HasTheLayoutLines) {
    CrashReport report = panic_at("2026-03-01T10:00:00.123Z");
    report.thread = "nurvo-core-events";
    report.message = "first\nsecond";
    report.location = "shell/crash_test.cpp:12:5";
    report.backtrace = "0: 0x10 a\n1: 0x20 b";
    // The second log line holds an email address, which the default Redactor turns into <email> in
    // the expected text.
    report.log_lines = {"one", "mail ann@example.com"};
    EXPECT_EQ(format_report(report, Redactor()),
              "Nurvo crash report\n"
              "kind: panic\n"
              "app: Nurvo 1.1.0\n"
              "os: Windows 11 24H2 (build 26100.1), x86_64\n"
              "time: 2026-03-01T10:00:00.123Z\n"
              "thread: nurvo-core-events\n"
              "message: first\n"
              "  second\n"
              "location: shell/crash_test.cpp:12:5\n"
              "\n"
              "backtrace:\n"
              "0: 0x10 a\n1: 0x20 b\n"
              "\n"
              "last log lines (2):\n"
              "one\n"
              "mail <email>\n");
}

// Optional fields that are left empty drop their lines entirely, and the message is cut by
// characters rather than bytes.
TEST(ReportText, OptionalPartsAndCuts) {
    CrashReport report = panic_at("t");
    report.kind = CrashKind::abnormal_exit;
    EXPECT_EQ(format_report(report, Redactor()),
              "Nurvo crash report\nkind: abnormal-exit\napp: Nurvo 1.1.0\n"
              "os: Windows 11 24H2 (build 26100.1), x86_64\ntime: t\nmessage: boom\n\n"
              "last log lines (0):\n")
        << "no thread, location or backtrace: their lines are left out; the count shows 0";

    // 3999 ASCII characters, then "é" (two bytes) as the 4000th, then more.
    report.message = std::string(3999, 'x') + "é" + std::string(1000, 'y');
    // The expected text is exactly 3999 x's, the whole two-byte é and a line feed, so no split
    // byte and no y may appear.
    const std::string text = format_report(report, Redactor());
    EXPECT_NE(text.find("message: " + std::string(3999, 'x') + "é\n"), std::string::npos)
        << "cut after 4000 characters, the two-byte character kept whole";

    // A backtrace with a trailing line feed and one without it must give identical text: one line
    // feed, then the blank line before the log section.
    report.backtrace = "frame\n";
    EXPECT_NE(format_report(report, Redactor()).find("backtrace:\nframe\n\nlast"),
              std::string::npos)
        << "a backtrace ending in a line feed gets no second one";
    report.backtrace = "frame";
    EXPECT_NE(format_report(report, Redactor()).find("backtrace:\nframe\n\nlast"),
              std::string::npos);
}

// The stamp is the first 14 digits of the time, date and clock parts joined by a dash, with
// milliseconds dropped. For example, "2026-03-01T10:00:00.123Z" gives 20260301-100000, so two
// reports in the same second share a stamp.
TEST(ReportFiles, NamesStampsAndTakenNames) {
    EXPECT_EQ(report_stamp("2026-03-01T10:00:00.123Z"), "20260301-100000");
    EXPECT_EQ(report_stamp("2026-03-01T10:00"), "unknown") << "fewer than 14 digits";
    const TempDir data;
    const auto first = write_report(data.path(), panic_at("2026-03-01T10:00:00.123Z"), Redactor());
    // This time falls in the same second as the first report, so its name clashes and gains the
    // suffix -2.
    const auto second = write_report(data.path(), panic_at("2026-03-01T10:00:00.999Z"), Redactor());
    // A directory under the -3 name counts as taken, so the next write moves on to -4 and does not
    // write into it.
    fs::create_directory(data / "crash-reports" / "crash-20260301-100000-panic-3.txt");
    const auto fourth = write_report(data.path(), panic_at("2026-03-01T10:00:00.999Z"), Redactor());
    // This time has too few digits for a stamp, so the name reads crash-unknown.
    const auto unknown = write_report(data.path(), panic_at("2026-03"), Redactor());
    ASSERT_TRUE(first && second && fourth && unknown);
    EXPECT_EQ(first->filename(), "crash-20260301-100000-panic.txt");
    EXPECT_EQ(second->filename(), "crash-20260301-100000-panic-2.txt");
    EXPECT_EQ(fourth->filename(), "crash-20260301-100000-panic-4.txt") << "a folder takes a name";
    EXPECT_EQ(unknown->filename(), "crash-unknown-panic.txt");
    // The file holds exactly the formatted text, with nothing added before or after it.
    EXPECT_EQ(read_file(*first), format_report(panic_at("2026-03-01T10:00:00.123Z"), Redactor()));
}

// A plain file sits where the crash-reports folder belongs, so the write fails, and write_report
// must return that error instead of a path.
TEST(ReportFiles, AWriteFailureIsReturned) {
    const TempDir data;
    write_file(data / "crash-reports", "a file where the folder belongs");
    EXPECT_FALSE(write_report(data.path(), panic_at("2026-03-01T10:00:00.000Z"), Redactor()));
}

TEST(ReportFiles, PruningKeepsTenAndTheNewReport) {
    const TempDir data;
    const fs::path folder = data / "crash-reports";
    fs::create_directories(folder);
    // The days are zero-padded so that names sort in date order, 01 to 10 March 2026.
    for (int day = 1; day <= 10; ++day) {
        write_file(folder / ("crash-202603" + std::string(day < 10 ? "0" : "") +
                             std::to_string(day) + "-000000-panic.txt"),
                   "x");
    }
    // This seen marker belongs to the oldest report and must be deleted together with it.
    write_file(folder / "crash-20260301-000000-panic.seen", "");
    write_file(folder / "crash-unknown-abnormal-exit.txt", "x");
    // A name without the crash- prefix is not a report, so it is neither counted nor pruned.
    write_file(folder / "other.txt", "not a report");
    // Eleven reports after this write: the lowest name goes, with its "seen" marker; the
    // "unknown" name sorts above every dated one and stays.
    ASSERT_TRUE(write_report(data.path(), panic_at("2026-03-11T00:00:00.000Z"), Redactor()));
    std::vector<std::string> names = names_in(folder);
    EXPECT_EQ(std::count(names.begin(), names.end(), "crash-20260301-000000-panic.txt"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "crash-20260301-000000-panic.seen"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "crash-unknown-abnormal-exit.txt"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "other.txt"), 1);
    // After pruning, list_reports sees ten reports, and other.txt is not among them.
    EXPECT_EQ(list_reports(folder).size(), 11U - 1U);

    // Ten reports stamped later than the clock now reads: the new one is still kept.
    const auto early = write_report(data.path(), panic_at("2020-01-01T00:00:00.000Z"), Redactor());
    // The new report's 2020 stamp gives it the lowest name of all, so pruning that went by name
    // alone would delete it. It must survive while the count stays at ten.
    ASSERT_TRUE(early);
    EXPECT_TRUE(fs::exists(*early));
    EXPECT_EQ(list_reports(folder).size(), 10U);
}

// An id is accepted only when it names an existing regular file in crash-reports and uses the
// allowed characters. Every refusal gives the same not-found error as a missing file, and
// report_path agrees with read_report on each one.
TEST(ReportFiles, IdsThatNameNoReport) {
    const TempDir data;
    const fs::path folder = data / "crash-reports";
    fs::create_directories(folder / "crash-folder.txt");
    write_file(folder / "crash-1.txt", "report");
    write_file(data / "x.txt", "sentinel outside");
    EXPECT_EQ(read_report(data.path(), "crash-1.txt").value_or(""), "report");
    for (const char* id : {"crash-../x.txt", "crash-a_b.txt", "CRASH-1.txt", "crash-\\1.txt",
                           "crash-/1.txt", "crash-..x.txt", "crash- 1.txt", "crash-é.txt", "crash-",
                           "crash-folder.txt", "crash-2.txt", ".txt"}) {
        const Result<std::string> read = read_report(data.path(), id);
        ASSERT_FALSE(read) << id;
        EXPECT_EQ(read.error().message, "no such crash report") << id;
        EXPECT_TRUE(read.error().is_not_found()) << id;
        EXPECT_FALSE(report_path(data.path(), id)) << id;
    }
    // A name that passes the id checks still gives an error when its bytes do not read as UTF-8.
    write_file(folder / "crash-bad.txt", "\xff\xfe");
    EXPECT_FALSE(read_report(data.path(), "crash-bad.txt")) << "not UTF-8";
}

TEST(ReportFiles, PendingSkipsSeenAndForeignReports) {
    const TempDir data;
    const fs::path folder = data / "crash-reports";
    // A missing reports folder yields an empty list, not an error.
    EXPECT_TRUE(pending_reports(data.path()).empty()) << "no folder";
    fs::create_directories(folder);
    CrashReport long_message = panic_at("2026-03-02T00:00:00.000Z");
    long_message.message = std::string(400, 'm') + "\nsecond line";
    ASSERT_TRUE(write_report(data.path(), long_message, Redactor()));
    ASSERT_TRUE(write_report(data.path(), panic_at("2026-03-01T00:00:00.000Z"), Redactor()));
    // This marks the 1 March report as seen, so it is left out of the pending list.
    write_file(folder / "crash-20260301-000000-panic.seen", "");
    // A kind other than panic or abnormal-exit, or no kind line at all, makes a report be skipped.
    write_file(folder / "crash-20260303-000000-other.txt", "kind: other\nmessage: x\n");
    write_file(folder / "crash-20260304-000000-none.txt", "no kind line\n");
    // Spaces around the kind value are trimmed. With no time or message line, the time and summary
    // come back empty.
    write_file(folder / "crash-20260305-000000-abnormal-exit.txt", "kind:  abnormal-exit \n");

    const std::vector<PendingReport> pending = pending_reports(data.path());
    ASSERT_EQ(pending.size(), 2U);
    // Pending reports are ordered by name from highest to lowest, so 5 March comes before 2 March.
    EXPECT_EQ(pending[0],
              (PendingReport{"crash-20260305-000000-abnormal-exit.txt", "abnormal-exit", "", ""}));
    EXPECT_EQ(pending[1].id, "crash-20260302-000000-panic.txt");
    EXPECT_EQ(pending[1].time, "2026-03-02T00:00:00.000Z");
    // The summary is the message's first line cut to 300 bytes. The rest of the 400-character line
    // and the second line are dropped.
    EXPECT_EQ(pending[1].summary, std::string(300, 'm'));
}

// The added section goes in place, just before the log lines, and its lines pass through the
// Redactor like the log lines do.
TEST(ReportFiles, WhatStartFoundGoesBeforeTheLogLinesRedacted) {
    const TempDir data;
    CrashReport report = panic_at("2026-03-01T10:00:00.123Z");
    report.kind = CrashKind::abnormal_exit;
    report.log_lines = {"one"};
    const Result<fs::path> path = write_report(data.path(), report, Redactor());
    ASSERT_TRUE(path);
    ASSERT_TRUE(
        add_found_at_start(*path, {"left: a file of ann@example.com", "second"}, Redactor()));
    EXPECT_EQ(read_file(*path),
              "Nurvo crash report\n"
              "kind: abnormal-exit\n"
              "app: Nurvo 1.1.0\n"
              "os: Windows 11 24H2 (build 26100.1), x86_64\n"
              "time: 2026-03-01T10:00:00.123Z\n"
              "message: boom\n"
              "\n"
              "found at start:\n"
              "left: a file of <email>\n"
              "second\n"
              "\n"
              "last log lines (1):\n"
              "one\n");
    // The report is rewritten under its own name, and no second or temporary file is left in the
    // folder.
    EXPECT_EQ(names_in(data / "crash-reports"),
              std::vector<std::string>{path->filename().string()});
    // A path that names no existing report gives an error instead of a new file.
    EXPECT_FALSE(add_found_at_start(data / "crash-reports" / "none.txt", {"x"}, Redactor()));
}

}  // namespace
}  // namespace nurvo::crash
