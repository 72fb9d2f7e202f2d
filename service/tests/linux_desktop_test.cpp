// The service on the real Linux platform: a private X server with a window manager, private
// HOME and XDG folders, a copy of the test window program named like a game.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/config/validate.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "ipc/request_client.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/daemon.h"

namespace nurvo::service {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::CapturedLog;

bool answers_ping(const std::string& pipe) {
    auto answer = ipc::request(pipe, ipc::Request{ipc::Request::Ping{}});
    return answer && std::holds_alternative<ipc::Response::Pong>(answer->message);
}

bool logged(const CapturedLog& log, std::string_view message) {
    for (const auto& record : log.records()) {
        if (record.target == "davive::buffer" && record.message == message) {
            return true;
        }
    }
    return false;
}

// Waits for a line of davive::buffer; generous on a busy machine.
bool wait_for_line(const CapturedLog& log, std::string_view message, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!logged(log, message)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int threads_named(std::string_view name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}

TEST(DaemonOnLinux, DetectsAGameOnARealDesktopAndShutsDown) {
    nurvo::testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ipc::testing::PrivateRuntimeFolder runtime;
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);
    auto openbox = nurvo::testing::OpenboxSession::start((*server)->display(), home.path());
    ASSERT_TRUE(openbox) << openbox.error().message;

    auto platform = std::make_shared<media::LinuxPlatform>();
    // A copy, not a link: the process's executable path is what detection matches.
    const auto game = home / "cs2.exe";
    std::filesystem::copy_file(NURVO_TEST_WINDOW, game);
    nurvo::testing::SpawnOptions spawn;
    spawn.pipe_stdin = true;
    spawn.pipe_stdout = true;
    auto child = nurvo::testing::ChildProcess::spawn({game.string()}, spawn);
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(child->read_line(10s)) << "the test window did not start";
    ASSERT_TRUE(child->write_line("activate"));  // as a click would
    // In front before the service starts: a pass that found it still behind would name it a
    // known window instead.
    const auto game_in_front = [&] {
        const std::optional<std::string> exe = platform->foreground_exe();
        return exe && std::filesystem::path(*exe).filename() == "cs2.exe";
    };
    ASSERT_TRUE(testing::eventually(game_in_front, 10s))
        << "the test window never came to the front";

    const std::string command = "\"/opt/nurvo/nurvo\" --background";
    const std::string pipe = ipc::testing::unique_pipe_name();
    CapturedLog& log = CapturedLog::fresh();
    auto handle = daemon::start(platform, ServiceOptions{command, std::nullopt, false, {}}, pipe,
                                ipc::testing::example_handler());
    ASSERT_TRUE(handle) << handle.error().message;
    std::weak_ptr<Daemon> weak = handle->daemon();

    config::Config defaults;
    (void)config::validate_settings(defaults);
    EXPECT_EQ(handle->daemon()->settings(), defaults);
    EXPECT_EQ(platform->autostart_command(), command);  // the entry written and read back
    EXPECT_TRUE(answers_ping(pipe));

    // Two passes are 4 s; the machine may be busy.
    EXPECT_TRUE(wait_for_line(log, "game detected: Counter-Strike 2 (KnownForeground)", 10s));
    child->stop();
    EXPECT_TRUE(wait_for_line(log, "game closed: Counter-Strike 2", 10s));

    handle->shutdown();
    *handle = DaemonHandle(std::nullopt, nullptr);
    EXPECT_FALSE(answers_ping(pipe));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(weak.expired());
    // A service thread drops the Daemon just before it ends.
    const auto gone_by = std::chrono::steady_clock::now() + 1s;
    while ((threads_named("davive-games") != 0 || threads_named("davive-gamesdb") != 0) &&
           std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(threads_named("davive-games"), 0);
    EXPECT_EQ(threads_named("davive-gamesdb"), 0);
}

}  // namespace
}  // namespace nurvo::service
