// The presence target read from a Daemon.
#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "service/rooms.h"
#include "service/tests/daemon_test_support.h"
#include "shell/discord/daemon_source.h"
#include "shell/discord/service_readings.h"

namespace nurvo::discord {
namespace {

// One source is walked through four states in turn: no capture, capture with no game, capture with
// a remembered game, and capture with presence switched off in the settings.
TEST(DaemonSource, TargetFollowsTheSettingThePipelineAndTheDetectedGame) {
    nurvo::testing::TempDir data;
    auto daemon = service::testing::make_daemon(service::testing::fake_platform(data));
    // The third argument maps a window handle to a process id: window 77 gives 4242 and any other
    // gives 0, so the expected 4242 below can only come from the remembered game's hwnd.
    DaemonPresenceSource source(service::testing::shared_games(daemon),
                                service_readings(service::rooms_of(daemon)),
                                [](std::int64_t window) { return window == 77 ? 4242u : 0u; });
    EXPECT_FALSE(source.stop_requested());
    EXPECT_FALSE(presence_target(source).has_value());  // no capture, no game

    ASSERT_TRUE(daemon->recorder().start_capture(video::CaptureTarget{}));
    EXPECT_FALSE(presence_target(source).has_value());  // capturing without a detected game

    records::DetectedGame game;
    game.name = "Celeste";
    game.hwnd = 77;
    daemon->games().remember(game, 0);
    games::GameDbFile icons;
    // Both entries differ from the game only in letter case or not at all: the test expects
    // "celeste_icon", the key of the entry whose name matches "Celeste" exactly, not the "lower"
    // key of the lowercase entry.
    icons.games = {{"celeste", {"celeste.exe"}, "lower"}, {"Celeste", {"c.exe"}, "celeste_icon"}};
    daemon->games().install(std::move(icons));
    auto target = presence_target(source);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->game_name, "Celeste");
    EXPECT_EQ(target->icon_key, "celeste_icon");
    EXPECT_TRUE(target->process_id_known);
    EXPECT_EQ(target->process_id, 4242u);

    // Capture and the detected game are unchanged here, so the empty target comes from the
    // presence setting alone.
    daemon->settings_in_force().with([&](auto& settings) { settings.discord.presence = false; });
    EXPECT_FALSE(presence_target(source).has_value());

    // stop_requested follows the daemon's own stop request; capture is stopped last to end what
    // was started above.
    daemon->request_stop();
    EXPECT_TRUE(source.stop_requested());
    daemon->recorder().stop_capture();
}

}  // namespace
}  // namespace nurvo::discord
