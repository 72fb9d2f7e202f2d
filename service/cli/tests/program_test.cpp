// The real program, run as a user runs it, with its output read through redirection: the
// commands that need no running instance.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/cli/cli.h"
#include "service/cli/tests/run_program.h"

#ifndef _WIN32
#include "media/linux/testing/xvfb_server.h"
#endif

namespace nurvo::service::cli {
namespace {

using testing::own_folder;
using testing::ProgramResult;
using testing::run_program;

// The executable under test, found in the test binary's own folder under the name the build passes
// as NURVO_PROGRAM_FROM_TEST.
std::filesystem::path program() {
    return own_folder() / NURVO_PROGRAM_FROM_TEST;
}

// Sets or overwrites a variable in this process's environment: _putenv_s on Windows, setenv with
// overwrite on the other systems.
void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

class ProgramTest : public ::testing::Test {
  protected:
    // Set in the constructor, so every run of the program in a test body sees the pipe name that
    // unique_pipe_name returned for this fixture; runtime_ is already constructed by then, because
    // members are built before the constructor body runs.
    ProgramTest() { set_variable("NURVO_IPC_NAME", ipc::testing::unique_pipe_name()); }

    ipc::testing::PrivateRuntimeFolder runtime_;
};

// ping needs a running instance, and none answers on this fixture's pipe, so the program gives
// exit code 3, writes nothing to standard output and one line to standard error. Outside Windows
// the whole line is compared; on Windows only its start and end are checked.
TEST_F(ProgramTest, WithoutARunningInstanceARequestCommandExitsWithThree) {
    const ProgramResult result = run_program(program(), {"ping"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "");
#ifdef _WIN32
    EXPECT_TRUE(result.err.starts_with("Nurvo is not running (")) << result.err;
    EXPECT_TRUE(result.err.ends_with("). Start Nurvo.exe first.\n")) << result.err;
#else
    EXPECT_EQ(result.err,
              "Nurvo is not running (No such file or directory (os error 2)). Start Nurvo first.\n");
#endif
}

// Names are matched case-sensitively, so "STATUS" is not a command and exits with 2. "--json" is
// removed before the command is picked, which leaves "Status" as the command and "x" as its
// argument. With no arguments, or only "--background", the program tries to start the recorder and
// exits with 1.
TEST_F(ProgramTest, ExitCodesAndStandardErrorOfTheOtherRoads) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"STATUS"}, 2, "unknown command 'STATUS' (" + std::string(usage_text) + ")\n"},
        {{"--json", "Status", "x"}, 2, "unknown command 'Status' (" + std::string(usage_text) + ")\n"},
        {{}, 1, "the recorder does not start from this build yet\n"},
        {{"--background"}, 1, "the recorder does not start from this build yet\n"},
        {{"export", "{}"}, 1, "export: not available in this build yet\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = run_program(program(), c.arguments);
        // Streaming the expected error text shows which case failed.
        EXPECT_EQ(result.exit_code, c.exit_code) << c.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

#ifndef _WIN32
// Linux only. An Xvfb server supplies one 1280x720 screen, and XDG_DATA_HOME points at a temporary
// folder, so the printed config.toml path and the log file both land under that folder. The log
// file's presence shows that a local command logs there without any running instance.
TEST_F(ProgramTest, MonitorsListsTheScreenWithoutAnInstanceAndLogsToTheDataFolder) {
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server.has_value()) << server.error().message;
    nurvo::testing::TempDir data;
    set_variable("DISPLAY", (*server)->display());
    set_variable("XDG_DATA_HOME", data.path().string());
    const ProgramResult result = run_program(program(), {"monitors", "--json"});
    const std::filesystem::path data_dir = data.path() / NURVO_PRODUCT_FOLDER;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "screen  1280x720 at (0, 0)  [primary]\n"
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
}  // namespace nurvo::service::cli
