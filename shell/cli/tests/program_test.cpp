// The real program, run as a user runs it, with its output read through redirection: the
// commands that need no running instance.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "export/job.h"
#include "ipc/tests/pipe_test_support.h"
#include "shell/cli/cli.h"
#include "shell/cli/tests/run_program.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "media/linux/testing/xvfb_server.h"
#endif

namespace nurvo::cli {
namespace {

using testing::own_folder;
using testing::ProgramResult;
using testing::run_program;

// The built program, found next to the test binary under a name given at build time.
std::filesystem::path program() {
    return own_folder() / NURVO_PROGRAM_FROM_TEST;
}

// Changes this process's environment; programs run afterwards inherit it.
void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Every test gets a fresh pipe name inside a private runtime folder, so no instance can be
// reached.
class ProgramTest : public ::testing::Test {
  protected:
    // runtime_ is constructed before this body runs, so the name is set only once the private
    // folder exists.
    ProgramTest() { set_variable("NURVO_IPC_NAME", ipc::testing::unique_pipe_name()); }

    ipc::testing::PrivateRuntimeFolder runtime_;
};

// On Linux the message is exact and carries the OS error for the missing pipe path; on Windows
// only its start and end are fixed.
TEST_F(ProgramTest, WithoutARunningInstanceARequestCommandExitsWithThree) {
    const ProgramResult result = run_program(program(), {"ping"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
#ifdef _WIN32
    EXPECT_TRUE(result.err.starts_with("Nurvo is not running (")) << result.err;
    EXPECT_TRUE(result.err.ends_with("). Start Nurvo.exe first.\n")) << result.err;
#else
    EXPECT_EQ(
        result.err,
        "Nurvo is not running (No such file or directory (os error 2)). Start Nurvo first.\n");
#endif
}

// An unknown command writes nothing on standard output, exits with 2 and puts the usage text on
// standard error; a leading "--json" is taken as the switch, the trailing "x" is ignored, and the
// error names the first positional word.
TEST_F(ProgramTest, ExitCodesAndStandardErrorOfTheOtherRoads) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"STATUS"}, 2, "unknown command 'STATUS' (" + std::string(usage_text) + ")\n"},
        {{"--json", "Status", "x"},
         2,
         "unknown command 'Status' (" + std::string(usage_text) + ")\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = run_program(program(), c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// "--help", "-h", and "-h" after a command all print the help on standard output and exit with 0;
// the help starts with "usage: " and contains the command list.
TEST_F(ProgramTest, HelpPrintsTheUsageOnStandardOutputAndExitsWithZero) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
          std::vector<std::string>{"status", "-h"}}) {
        const ProgramResult result = run_program(program(), arguments);
        EXPECT_EQ(result.exit_code, 0) << arguments.back();
        EXPECT_EQ(result.out, help_text());
        EXPECT_EQ(result.err, "");
    }
    EXPECT_TRUE(help_text().starts_with("usage: ")) << help_text();
    EXPECT_NE(help_text().find(usage_text), std::string::npos);
}

// Each bad export job, whether an empty object, text that is not JSON or no job at all, prints
// exactly one JSON line {"error":"bad job: ..."} on standard output, nothing on standard error,
// and exits with 2.
TEST_F(ProgramTest, TheExportWorkerAnswersABadJobWithOneErrorLineAndTwo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"export", "{}"}, std::vector<std::string>{"export", "not json"},
          std::vector<std::string>{"export"}}) {
        const ProgramResult result = run_program(program(), arguments);
        EXPECT_EQ(result.exit_code, 2) << result.out;
        EXPECT_TRUE(result.out.starts_with("{\"error\":\"bad job: ")) << result.out;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        EXPECT_TRUE(result.out.ends_with("\"}\n")) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // The empty object is reported by the first missing field, `input`, together with where the
    // parser stopped.
    const ProgramResult empty_object = run_program(program(), {"export", "{}"});
    EXPECT_EQ(empty_object.out,
              "{\"error\":\"bad job: missing field `input` at line 1 column 2\"}\n");
}

// Copying 500 to 1500 ms in full mode exits with 0 and ends with progress 1.0 and a done record
// whose bytes equal the output's size and whose duration is 1000 ms (1500 - 500), with no
// re-encode.
TEST_F(ProgramTest, TheExportWorkerCopiesARangeAndReportsItsOutcome) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path output = folder / "range.mp4";
    const std::filesystem::path source =
        nurvo::testing::source_dir() / "testdata" / "media" / "small.mp4";
    const exporter::Job full{
        source.string(), output.string(), 500, 1500, exporter::ExportMode::full, std::nullopt};
    const ProgramResult copied = run_program(program(), {"export", exporter::job_json(full)});
    EXPECT_EQ(copied.exit_code, 0) << copied.out;
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_TRUE(
        copied.out.ends_with("{\"progress\":1.0}\n{\"done\":{\"bytes\":" +
                             std::to_string(std::filesystem::file_size(output)) +
                             ",\"duration_ms\":1000,\"reencoded\":false,\"detail\":null}}\n"))
        << copied.out;

    // A limit far below the copy: the plan refuses the range, and the file already at the
    // output stays as it was.
    const auto copied_bytes = std::filesystem::file_size(output);
    // The compact job for 0 to 500 ms with a limit of 8'000 is refused with exit 1 and an error
    // line that ends the output; the file already at the output keeps its size.
    const exporter::Job compact{
        source.string(), output.string(), 0, 500, exporter::ExportMode::compact, 8'000};
    const ProgramResult refused = run_program(program(), {"export", exporter::job_json(compact)});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.out.ends_with(
        "\n{\"error\":\"This range is too long to fit in 0 MB. Trim it to 0 s or less.\"}\n"))
        << refused.out;
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(std::filesystem::file_size(output), copied_bytes);
}

#ifdef _WIN32
TEST_F(ProgramTest, UnderWineTheReencodeFailsAtAStepAndLeavesNoFile) {
    // Wine is recognised by ntdll exporting wine_get_version; on Windows itself the test is
    // skipped.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
        GTEST_SKIP() << "Windows itself has an H.264 encoder: the re-encode runs to its end";
    }
    nurvo::testing::TempDir folder;
    const std::filesystem::path output = folder / "compact.mp4";
    const std::filesystem::path source =
        nurvo::testing::source_dir() / "testdata" / "media" / "small.mp4";
    // The copy of 0.1 s between keyframes carries the samples from the keyframe on: over the
    // limit, which still leaves the plan a budget, so the range is decoded and encoded again.
    const exporter::Job compact{
        source.string(), output.string(), 900, 1000, exporter::ExportMode::compact, 6'000};
    const ProgramResult result = run_program(program(), {"export", exporter::job_json(compact)});
    EXPECT_EQ(result.exit_code, 1);
    // Wine's sink writer does not make MPEG-4 files: the first step without Wine's support.
    const std::string last = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("{\"error\":\"create the output file failed: ")) << result.out;
    EXPECT_TRUE(last.ends_with(")\"}\n")) << result.out;
    EXPECT_TRUE(result.out.find("{\"progress\":0.1}\n") != std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(output));
}
#else
// Against a private X server with XDG_DATA_HOME pointed at a temporary folder, "monitors --json"
// lists the single 1280x720 screen as text, the hint names config.toml in the product folder, and
// a log file appears under logs there; both variables are unset at the end.
TEST_F(ProgramTest, MonitorsListsTheScreenWithoutAnInstanceAndLogsToTheDataFolder) {
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server.has_value()) << server.error().message;
    nurvo::testing::TempDir data;
    set_variable("DISPLAY", (*server)->display());
    set_variable("XDG_DATA_HOME", data.path().string());
    const ProgramResult result = run_program(program(), {"monitors", "--json"});
    const std::filesystem::path data_dir = data.path() / NURVO_PRODUCT_FOLDER;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "screen  1280x720 at (0, 0)  [primary]\n"
              "\n"
              "To pick one: [video] capture = \"monitor\" and monitor = \"<id>\" in " +
                  (data_dir / "config.toml").string() + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "logs" / "audio-test.log"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("DISPLAY");
}
#endif

}  // namespace
}  // namespace nurvo::cli
