// The game window's process on a private X server: the test window's own pid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "shell/discord/window_process.h"

namespace nurvo::discord {
namespace {

using namespace std::chrono_literals;

TEST(WindowProcess, TheWindowsOwnProcessElseZero) {
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);

    nurvo::testing::SpawnOptions spawn;
    spawn.pipe_stdin = true;
    spawn.pipe_stdout = true;
    auto child = nurvo::testing::ChildProcess::spawn({NURVO_TEST_WINDOW}, spawn);
    ASSERT_TRUE(child) << child.error().message;
    const auto line = child->read_line(10s);
    ASSERT_TRUE(line) << "the test window did not start";
    const std::int64_t window = std::stoll(*line);

    const WindowProcessLookup lookup = window_process_lookup();
    EXPECT_EQ(lookup(window), static_cast<std::uint32_t>(child->pid()));
    // The server answers for the client that owns an id's range, so ask in a range no client
    // of this fresh server holds.
    EXPECT_EQ(lookup(0x1FE00001), 0u);
    EXPECT_EQ(lookup(-1), 0u);
    child->stop();
    EXPECT_EQ(lookup(window), 0u);  // gone with its process
}

}  // namespace
}  // namespace nurvo::discord
