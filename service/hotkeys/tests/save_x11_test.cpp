// The save key end to end on a private X desktop: a Daemon on the fake platform, whose hotkey
// backend is the real Linux one, saves a clip from its ring when xdotool presses Alt+F10.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/xvfb_server.h"
#include "mux/testing/tools.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/flows/hotkey_actions.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using namespace std::chrono_literals;
using nurvo::hotkeys::HotkeyAction;
using nurvo::testing::TempDir;

TEST(HotkeySaveOnX11, AltF10FromXdotoolSavesAClipFromTheRing) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    TempDir home;
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);
    auto openbox =
        nurvo::testing::OpenboxSession::start((*server)->display(), home.path().string(), true);
    ASSERT_TRUE(openbox) << openbox.error().message;

    TempDir data;
    media::testing::PlatformScript script;
    script.make_hotkey_backend = [] { return media::LinuxPlatform().hotkey_backend(); };
    auto platform = testing::fake_platform(data, std::move(script));
    config::Config settings;
    settings.buffer.keep_after_seconds = 0;
    auto actions = channel::unbounded<HotkeyAction>();
    auto daemon = testing::make_daemon(platform, settings, {}, {}, actions.sender);
    actions.sender.reset();
    capture::state_of(daemon->recorder()).replay_ring().with([](auto& ring) {
        testing::fill_ring(ring, testing::loop_fixture("small", 2));
    });
    daemon->hotkeys().register_all();
    const auto results = daemon->hotkeys().results();
    ASSERT_FALSE(results.empty());
    ASSERT_TRUE(results[0].registered) << results[0].text;
    channel::Receiver<Event> events = daemon->subscribe();
    std::thread loop([weak = std::weak_ptr<const flows::HotkeyRooms>(hotkey_rooms(daemon)),
                      receiver = std::move(actions.receiver)]() mutable {
        flows::action_loop(std::move(weak), std::move(receiver));
    });

    ASSERT_EQ(std::system("xdotool key alt+F10"), 0);
    std::optional<ipc::ClipEntry> saved;
    const auto deadline = channel::Clock::now() + 30s;
    while (!saved) {
        auto event = events.receive_until(deadline);
        if (!event) {
            break;
        }
        if (const auto* clip = std::get_if<event::ClipSaved>(&*event)) {
            saved = clip->clip;
        }
    }
    ASSERT_TRUE(saved) << "no ClipSaved within 30 s";
    const std::filesystem::path file = saved->path;
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::system(("ffprobe -v error -i '" + file.string() + "' >/dev/null").c_str()), 0);

    // The hotkey thread holds the last action senders: stopping it and dropping the Daemon
    // closes the channel, and the loop ends.
    daemon->hotkeys().stop();
    daemon.reset();
    loop.join();
}

}  // namespace
}  // namespace nurvo::service
