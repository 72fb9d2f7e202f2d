// Nurvo.exe under Wine: a tray start becomes the recorder and answers, a second start hands over
// and ends with 0, quit ends the recorder with 0 and its running-session marker is gone; a start
// whose instance mutex another process holds gives up after its attempts with 0, and one whose
// mutex cannot be made at all refuses at once with 1.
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

// The instance mutex held by a process that never answers (this test): the start keeps asking
// for the forty attempts, then gives up with 0.
TEST(WinProgram, AStartWhoseMutexIsHeldGivesUpAfterItsAttempts) {
    const std::string pipe = "nurvo-held-test-" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(::_putenv_s("NURVO_IPC_NAME", pipe.c_str()), 0);
    HANDLE held = ::CreateMutexW(nullptr, TRUE, L"Local\\Nurvo.Instance");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const auto began = std::chrono::steady_clock::now();
    const auto second = run_program(program(), {"--tray"}, 60s);
    const auto took = std::chrono::steady_clock::now() - began;
    ::CloseHandle(held);
    ::_putenv_s("NURVO_IPC_NAME", "");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "another Nurvo holds the instance lock but does not answer; exiting\n");
    // Forty attempts a quarter of a second apart.
    EXPECT_GE(took, 9500ms);
}

// Another kind of object under the mutex's name: the lock cannot be made, and waiting would not
// change that, so the start says why at once and ends with 1.
TEST(WinProgram, AStartWhoseMutexCannotBeMadeRefusesAtOnce) {
    const std::string pipe = "nurvo-refused-test-" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(::_putenv_s("NURVO_IPC_NAME", pipe.c_str()), 0);
    HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Nurvo.Instance");
    ASSERT_NE(squatter, nullptr);
    const auto began = std::chrono::steady_clock::now();
    const auto refused = run_program(program(), {"--tray"}, 60s);
    const auto took = std::chrono::steady_clock::now() - began;
    ::CloseHandle(squatter);
    ::_putenv_s("NURVO_IPC_NAME", "");
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    const std::string start = std::string(NURVO_PRODUCT_FOLDER) + " cannot start: ";
    EXPECT_EQ(refused.err.rfind(start, 0), 0U) << refused.err;
    EXPECT_NE(refused.err.find("; exiting\n"), std::string::npos) << refused.err;
    // No attempts were waited out.
    EXPECT_LT(took, 9s);
}

}  // namespace
}  // namespace nurvo::shell
