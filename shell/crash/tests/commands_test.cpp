/*
 * Tests the crash commands on a temporary data folder. Reports are written through
 * crash::write_report, and a FakePlatform records every platform call. Answers are flattened to
 * "ok: json" or "failed: text", so each expectation compares one string. Asynchronous answers are
 * awaited for up to ten seconds. The tests cover an absent folder, seen markers, JSON escaping
 * (checked again by a Python reader), refusal of foreign ids, platform errors passing through, and
 * sending being unavailable.
 */
#include "shell/crash/commands.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/crash/report.h"
#include "core/os/file.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/testing/fake_platform.h"

namespace nurvo::crash_commands {
namespace {

namespace fs = std::filesystem;
using media::testing::FakePlatform;
using media::testing::PlatformCall;
using media::testing::PlatformScript;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Two reports, the newer with characters that JSON escapes.
fs::path with_reports(const TempDir& data) {
    // The same report is written twice with times a day apart, giving two distinct ids. The
    // message holds a quote, a backslash and a tab to exercise escaping.
    crash::CrashReport report;
    report.app = "Nurvo 1.1.0";
    report.os = "os";
    report.time = "2026-03-01T10:00:00.000Z";
    report.message = "quote \" and \\ and tab\t end";
    const auto first = crash::write_report(data.path(), report, crash::Redactor());
    report.time = "2026-03-02T10:00:00.000Z";
    const auto second = crash::write_report(data.path(), report, crash::Redactor());
    // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a value.
    EXPECT_TRUE(first && second);
    return data / "crash-reports";
}

// An answer as text: "ok: {json}" or "failed: {text}".
std::string shown(const Answer& answer) {
    return answer ? "ok: " + *answer : "failed: " + answer.error().message;
}

std::string ok(std::string_view json) {
    return "ok: " + std::string(json);
}

std::string failed(std::string_view text) {
    return "failed: " + std::string(text);
}

// A future still pending after ten seconds records a failure, and get() then keeps waiting.
std::string wait(std::future<Answer> answer) {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return shown(answer.get());
}

TEST(CrashCommands, NoFolderAnswersEmptyAndDismissCreatesNothing) {
    const TempDir data;
    EXPECT_EQ(shown(crash_pending(data.path())), ok("[]"));
    // One id is well formed and one is foreign; neither may create the crash-reports folder.
    EXPECT_EQ(shown(crash_dismiss(data.path(), {"crash-20260301-100000-panic.txt", "x"})),
              ok("null"));
    EXPECT_FALSE(fs::exists(data / "crash-reports"));
}

TEST(CrashCommands, DismissMarksValidIdsOnly) {
    const TempDir data;
    const fs::path folder = with_reports(data);
    ASSERT_EQ(crash::pending_reports(data.path()).size(), 2U);
    // The second id tries to leave the folder and is skipped, so only the newer report becomes
    // seen.
    EXPECT_EQ(
        shown(crash_dismiss(data.path(), {"crash-20260302-100000-panic.txt", "crash-../x.txt"})),
        ok("null"));
    const auto pending = crash::pending_reports(data.path());
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].id, "crash-20260301-100000-panic.txt");
    // The marker shares the report's name with ".seen" in place of ".txt", and it is empty.
    EXPECT_EQ(nurvo::testing::read_file(folder / "crash-20260302-100000-panic.seen"), "");

    // Content written into the marker beforehand must be emptied by dismissing again.
    write_file(folder / "crash-20260302-100000-panic.seen", "stale content");
    EXPECT_EQ(shown(crash_dismiss(data.path(), {"crash-20260302-100000-panic.txt"})), ok("null"));
    EXPECT_EQ(nurvo::testing::read_file(folder / "crash-20260302-100000-panic.seen"), "")
        << "dismissing again leaves an empty marker";
    EXPECT_EQ(crash_read(data.path(), "crash-20260302-100000-panic.txt").has_value(), true)
        << "a seen report can still be read";
}

TEST(CrashCommands, ReadAnswersTheTextAsAJsonString) {
    const TempDir data;
    fs::create_directories(data / "crash-reports");
    write_file(data / "crash-reports" / "crash-1.txt", "line \"one\"\n");
    // The expected answer is the file text as a JSON literal: each inner quote becomes \" and the
    // newline becomes \n.
    EXPECT_EQ(shown(crash_read(data.path(), "crash-1.txt")), ok("\"line \\\"one\\\"\\n\""));
}

TEST(CrashCommands, ForeignIdsNameNoReportAndTouchNothingOutside) {
    const TempDir data;
    with_reports(data);
    write_file(data / "x.txt", "sentinel");
    auto platform = std::make_shared<FakePlatform>();
    // The ids cover a parent step, a backslash, an underscore, an uppercase prefix, a slash, a
    // space and the bare prefix; read, copy and reveal must each refuse them all.
    for (const char* id : {"crash-../x.txt", "crash-..\\x.txt", "crash-a_b.txt", "CRASH-1.txt",
                           "crash-/x.txt", "crash-x .txt", "crash-"}) {
        EXPECT_EQ(shown(crash_read(data.path(), id)), failed("no such crash report")) << id;
        EXPECT_EQ(wait(crash_copy(platform, data.path(), id)), failed("no such crash report"))
            << id;
        EXPECT_EQ(wait(crash_reveal(platform, data.path(), id)), failed("no such crash report"))
            << id;
    }
    EXPECT_TRUE(platform->calls().empty()) << "the platform is never called for a bad id";
    // The sentinel beside the report folder must be unchanged after all the foreign ids.
    EXPECT_EQ(nurvo::testing::read_file(data / "x.txt"), "sentinel");
}

TEST(CrashCommands, CopyAndRevealGoToThePlatform) {
    const TempDir data;
    const fs::path folder = with_reports(data);
    auto platform = std::make_shared<FakePlatform>();
    const std::string id = "crash-20260301-100000-panic.txt";
    // The fake records the report path in UTF-8, so the expectation uses that form.
    const std::string path = os::path_to_utf8(folder / id);
    EXPECT_EQ(wait(crash_copy(platform, data.path(), id)), ok("null"));
    EXPECT_EQ(wait(crash_reveal(platform, data.path(), id)), ok("null"));
    EXPECT_EQ(platform->calls(), (std::vector<PlatformCall>{{"copy_file_to_clipboard", path},
                                                            {"reveal_in_folder", path}}));

    // Setting desktop_error makes the fake fail its next call with exactly this text.
    platform->change_script([](PlatformScript& script) {
        script.desktop_error = "OpenClipboard: access denied (os error 5)";
    });
    EXPECT_EQ(wait(crash_copy(platform, data.path(), id)),
              failed("OpenClipboard: access denied (os error 5)"))
        << "the platform's text passes through unchanged";
}

TEST(CrashCommands, PendingIsJsonThatPythonReads) {
    const TempDir data;
    with_reports(data);
    const Answer pending = crash_pending(data.path());
    ASSERT_TRUE(pending);
    write_file(data / "pending.json", *pending);
    const auto read =
        nurvo::testing::run_python(fs::path(NURVO_SOURCE_DIR) / "shell/crash/tests/read_pending.py",
                                   {(data / "pending.json").string()});
    // An empty result means python3 could not be started, so the test is skipped rather than
    // failed.
    if (!read) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    ASSERT_EQ(read->exit_code, 0) << read->output;
    // The summary matches the message, and the expected order puts the newer report first.
    const std::string summary = "summary=quote \" and \\ and tab\t end";
    EXPECT_EQ(read->output,
              "id=crash-20260302-100000-panic.txt;kind=panic;time=2026-03-02T10:00:00.000Z;" +
                  summary +
                  "\nid=crash-20260301-100000-panic.txt;kind=panic;time=2026-03-01T10:"
                  "00:00.000Z;" +
                  summary + "\n");
}

TEST(CrashCommands, SendIsNotAvailable) {
    EXPECT_EQ(shown(crash_send("crash-20260301-100000-panic.txt")),
              failed("sending crash reports is not available yet"));
}

}  // namespace
}  // namespace nurvo::crash_commands
