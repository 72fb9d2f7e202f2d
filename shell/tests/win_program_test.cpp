// Nurvo.exe under Wine: a tray start becomes the recorder and answers, a second start hands over
// and ends with 0, quit ends the recorder with 0 and its running-session marker is gone.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/cli/tests/run_program.h"

namespace nurvo::shell {
namespace {

using namespace std::chrono_literals;
using cli::testing::BackgroundProgram;
using cli::testing::run_program;

std::filesystem::path program() {
    return cli::testing::own_folder() / NURVO_PROGRAM_FROM_TEST;
}

bool answers() {
    return run_program(program(), {"ping"}, 15s).exit_code == 0;
}

TEST(WinProgram, ATrayStartAnswersASecondStartHandsOverAndQuitEndsItCleanly) {
    // A pipe of this test's own: nothing else answers it.
    const std::string pipe = "nurvo-program-test-" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(::_putenv_s("NURVO_IPC_NAME", pipe.c_str()), 0);
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const std::filesystem::path marker =
        std::filesystem::path(local) / NURVO_PRODUCT_FOLDER / "session.running";

    BackgroundProgram primary(program(), {"--tray"});
    ASSERT_TRUE(primary.started());
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) {
        up = answers();
        if (!up) {
            std::this_thread::sleep_for(250ms);
        }
    }
    ASSERT_TRUE(up) << "Nurvo.exe --tray never answered ping";
    EXPECT_TRUE(std::filesystem::exists(marker));

    const auto status = run_program(program(), {"status", "--json"}, 15s);
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_NE(status.out.find("\"platform\": \"windows\""), std::string::npos) << status.out;

    const auto second = run_program(program(), {}, 20s);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");

    const auto quit = run_program(program(), {"quit"}, 15s);
    EXPECT_EQ(quit.exit_code, 0) << quit.err;
    EXPECT_EQ(primary.wait(10s), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_NE(run_program(program(), {"ping"}, 15s).exit_code, 0);
    ::_putenv_s("NURVO_IPC_NAME", "");
}

}  // namespace
}  // namespace nurvo::shell
