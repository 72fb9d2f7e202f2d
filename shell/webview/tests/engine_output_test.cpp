// Processes started while standard error is handed over print into the log, once a line; those
// started after the handover print to our standard error again.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/captured_log.h"
#include "shell/webview/gtk/engine_output.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace nurvo::webview::gtk {
namespace {

using testing::CapturedLog;

// Runs `script` in sh with our standard error, and waits for it.
void run_shell(const std::string& script) {
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>(script.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<std::string> lines_of(const CapturedLog& log) {
    std::vector<std::string> found;
    for (const auto& record : log.records()) {
        found.push_back(record.target + ": " + record.message);
    }
    return found;
}

TEST(EngineOutput, ChildrenStartedDuringAHandoverPrintIntoTheLog) {
    struct Case {
        const char* name;
        bool handed_over;
        std::string terminal;                // what our standard error shows
        std::vector<std::string> log_lines;  // what the log shows
    };
    const std::string note =
        "note\\nnote\\n(WebKitWebProcess:7): GLib-WARNING **: 01:02:03.004: w\\n";
    const std::vector<Case> cases = {
        {"during a handover", true, "", {"WebKit: note", "GLib: w"}},
        {"without one",
         false,
         "note\nnote\n(WebKitWebProcess:7): GLib-WARNING **: 01:02:03.004: w\n",
         {}},
    };
    for (const Case& c : cases) {
        CapturedLog& log = CapturedLog::fresh();
        Result<std::shared_ptr<EngineOutput>> output = EngineOutput::start();
        ASSERT_TRUE(output) << output.error().message;
        ::testing::internal::CaptureStderr();
        {
            const EngineOutput::Handover handover =
                c.handed_over ? hand_over(*output) : EngineOutput::Handover();
            run_shell("printf '" + note + "' >&2");
        }
        // Standard error is ours again: a child started now prints to it.
        run_shell("printf 'after\\n' >&2");
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        output->reset();  // reads the rest of the pipe, then stops the reader
        EXPECT_EQ(terminal, c.terminal + "after\n") << c.name;
        EXPECT_EQ(lines_of(log), c.log_lines) << c.name;
    }
}

TEST(EngineOutput, StandardErrorIsOursAgainOnlyAfterTheLastOfOverlappingHandovers) {
    CapturedLog& log = CapturedLog::fresh();
    Result<std::shared_ptr<EngineOutput>> output = EngineOutput::start();
    ASSERT_TRUE(output) << output.error().message;
    ::testing::internal::CaptureStderr();
    {
        std::optional<EngineOutput::Handover> first = hand_over(*output);
        const EngineOutput::Handover second = hand_over(*output);
        run_shell("echo both >&2");
        first.reset();  // the first ends before the second
        run_shell("echo second only >&2");
    }
    run_shell("echo none >&2");
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    output->reset();
    EXPECT_EQ(terminal, "none\n");
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"WebKit: both", "WebKit: second only"}));
}

TEST(EngineOutput, AChildKeepsThePipeAfterTheHandoverEnds) {
    CapturedLog& log = CapturedLog::fresh();
    Result<std::shared_ptr<EngineOutput>> output = EngineOutput::start();
    ASSERT_TRUE(output) << output.error().message;
    ::testing::internal::CaptureStderr();
    // A child that prints once at once and once after it was told to go on (a line on a pipe it
    // reads), as the page's process prints while videos are shown long after it started.
    std::array<int, 2> go{};
    ASSERT_EQ(::pipe(go.data()), 0);
    pid_t child = 0;
    {
        const EngineOutput::Handover handover = hand_over(*output);
        const std::string script = "echo first >&2; read line <&" + std::to_string(go[0]) +
                                   "; echo second >&2; echo first >&2";
        std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   const_cast<char*>(script.c_str()), nullptr};
        ASSERT_EQ(::posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ), 0);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "go\n", 3), 3);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    output->reset();
    EXPECT_EQ(terminal, "");
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"WebKit: first", "WebKit: second"}));
}

}  // namespace
}  // namespace nurvo::webview::gtk
