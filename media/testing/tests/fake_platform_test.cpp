/*
 * Tests of the scripted test platform. Each test builds a PlatformScript and hands it to a
 * FakePlatform. It then makes the Platform calls a service or shell would make and checks the
 * answers against the script, the recorded calls, the notices and the tunings. Sources, tracks and
 * hotkey backends are taken from the platform and started on channels the test owns, so their
 * messages and presses can be read straight from the receivers.
 */
#include "media/testing/fake_platform.h"

#include <gtest/gtest.h>

#include "core/naming/naming.h"

namespace nurvo::media::testing {
namespace {

using hotkeys::HotkeyAction;

// Both the presentation and decode times are set to pts_us. That is enough to recognise the packet
// after it crosses the service channel.
MediaPacket packet_at(std::int64_t pts_us) {
    MediaPacket packet;
    packet.pts_us = pts_us;
    packet.dts_us = pts_us;
    return packet;
}

TEST(FakePlatform, AnswersFromTheScriptAndRecordsCallsInOrder) {
    PlatformScript script;
    script.gpu_adapters = {gpu::GpuAdapter{"Test GPU", 8192, 0x10DE, 0x2204, true}};
    script.has_hardware_encoder = false;
    FakePlatform platform(std::move(script));

    EXPECT_EQ(platform.gpu_adapters().size(), 1u);
    EXPECT_EQ(platform.probe_vendor_encoder(platform.gpu_adapters()[0]).status,
              gpu::VendorProbe::Status::present);
    EXPECT_FALSE(platform.has_hardware_encoder());
    // The change takes effect on the very next call: the same platform now answers true.
    platform.change_script([](PlatformScript& s) { s.has_hardware_encoder = true; });
    EXPECT_TRUE(platform.has_hardware_encoder());

    // Every call is recorded, including the second gpu_adapters call made only to get an adapter
    // to probe, and each recording keeps its position in the order. probe_vendor_encoder records
    // the adapter's name as its argument.
    const std::vector<PlatformCall> expected = {
        {"gpu_adapters", ""},
        {"gpu_adapters", ""},
        {"probe_vendor_encoder", "Test GPU"},
        {"has_hardware_encoder", ""},
        {"has_hardware_encoder", ""},
    };
    EXPECT_EQ(platform.calls(), expected);
}

// The script's default local time goes through the real naming code. The date and time fields show
// up in the name, and the last field of the LocalTime does not.
TEST(FakePlatform, ItsLocalTimeNamesAClipAsItIs) {
    const FakePlatform platform;
    EXPECT_EQ(naming::clip_file_name(platform.local_time(), "Hollow Peak"),
              "Nurvo 2027-02-03 09-05-07 Hollow Peak.mp4");
}

TEST(FakePlatform, StartedSourcesSendTheirScriptAndLetGoOfTheChannelWhenStopped) {
    PlatformScript script;
    // Once started, the video source sends a format and then a packet stamped 5, in this order.
    script.video.messages = {VideoFormat{{1, 2, 3}, 16'667, 1920, 1080}, packet_at(5)};
    ScriptedSource microphone;
    microphone.start_error = "no microphone";
    microphone.status = "";
    microphone.name = "Microphone";
    // The only audio track fails at start. Its name is still reported, and it must not hold on to
    // the sender it was given.
    script.audio_tracks = {microphone};
    FakePlatform platform(std::move(script));

    auto [sender, receiver] = make_service_channel();
    auto video = platform.create_video_source(gpu::EncoderPlan{}, video::CaptureTarget{},
                                              config::CaptureBackend::automatic);
    ASSERT_TRUE(video.has_value());
    ASSERT_TRUE((*video)->start(sender).has_value());
    auto tracks = platform.create_audio_tracks(config::AudioConfig{});
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->name(), "Microphone");
    const Result<void> audio_started = tracks[0]->start(sender);
    ASSERT_FALSE(audio_started.has_value());
    EXPECT_EQ(audio_started.error().message, "no microphone");

    // Messages arrive in the order the script lists them.
    EXPECT_TRUE(std::holds_alternative<VideoFormat>(*receiver.try_receive()));
    EXPECT_EQ(std::get<MediaPacket>(*receiver.try_receive()).pts_us, 5);

    (*video)->stop();
    // Dropping the test's own sender leaves no sender at all, so the receiver reports closed
    // instead of empty. This proves that the stopped video source and the failed track both
    // released their copies.
    sender.reset();
    EXPECT_EQ(receiver.try_receive().error(), channel::ReceiveError::closed)
        << "neither the stopped source nor the failed track keeps a sender";
    EXPECT_EQ(platform.calls_of("VideoSource::stop").size(), 1u);
}

TEST(FakePlatform, HotkeysAnswerPerRequestAndDeliverPressesUntilStopped) {
    PlatformScript script;
    // Only mark_moment is refused, so save_clip registers and the two results differ.
    script.hotkey_refusals[HotkeyAction::mark_moment] = "Alt+M is already used by another app";
    FakePlatform platform(std::move(script));
    auto backend = platform.hotkey_backend();
    auto [sender, receiver] = channel::unbounded<HotkeyAction>();

    const config::Shortcut alt_f10{config::ShortcutKey::f(10), config::Modifier::alt};
    const config::Shortcut alt_m{config::ShortcutKey::letter('M'), config::Modifier::alt};
    // One result comes back per request, in request order; a null error means the hotkey was
    // accepted.
    const auto results = backend->register_hotkeys(
        {{HotkeyAction::save_clip, alt_f10}, {HotkeyAction::mark_moment, alt_m}}, sender);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (hotkeys::HotkeyResult{HotkeyAction::save_clip, std::nullopt}));
    EXPECT_EQ(results[1].error, "Alt+M is already used by another app");
    // The registration is recorded as action=shortcut pairs in request order, with the shortcuts
    // written as key text.
    EXPECT_EQ(platform.calls_of("HotkeyBackend::register")[0].arguments,
              "save_clip=Alt+F10, mark_moment=Alt+M");

    // The press goes through the sender given at registration, so it reaches this test's receiver.
    EXPECT_TRUE(platform.press_hotkey(HotkeyAction::save_clip));
    EXPECT_EQ(receiver.try_receive(), HotkeyAction::save_clip);
    backend.reset();  // destroying the backend stops it
    // Once the backend is destroyed, nothing is registered any more and the press is refused.
    EXPECT_FALSE(platform.press_hotkey(HotkeyAction::save_clip));
}

TEST(FakePlatform, KeepsWhatItWasToldAndItsClockStandsStill) {
    FakePlatform platform;
    EXPECT_EQ(platform.autostart_command(), std::nullopt);
    ASSERT_TRUE(platform.set_autostart("\"C:\\Nurvo\\nurvo.exe\" --background").has_value());
    EXPECT_EQ(platform.autostart_command(), "\"C:\\Nurvo\\nurvo.exe\" --background");
    // A failing set_autostart leaves the command from the earlier successful call in place.
    platform.change_script([](PlatformScript& s) { s.set_autostart_error = "access denied"; });
    EXPECT_EQ(platform.set_autostart(std::nullopt).error().message, "access denied");
    EXPECT_TRUE(platform.autostart_command().has_value());

    // No http_responses entry is scripted, so every URL fails with the connect text.
    EXPECT_EQ(platform.http_get("https://example.invalid/games.json", 4096).error().message,
              "cannot connect to https://example.invalid/games.json");

    // The clock only moves when the test moves it. Two reads without advance_micros in between are
    // equal.
    const std::uint64_t start = platform.now_micros();
    EXPECT_EQ(platform.now_micros(), start);
    platform.advance_micros(1500);
    EXPECT_EQ(platform.now_micros(), start + 1500);

    platform.show_notice(overlay::OverlayNotice{"Clip saved", "Desktop · 1:00"});
    ASSERT_EQ(platform.notices().size(), 1u);
    EXPECT_EQ(platform.notices()[0].title, "Clip saved");
}

TEST(FakePlatform, RecordsTheCaptureTuningInForceWhenAVideoSourceIsMade) {
    FakePlatform platform;
    // The platform notes the tuning in force when create_video_source runs, not when the platform
    // is built.
    video::set_capture_tuning(config::GpuPriority::high, config::CaptureRate::doubled);
    ASSERT_TRUE(platform.create_video_source(gpu::EncoderPlan{}, video::CaptureTarget{},
                                             config::CaptureBackend::automatic));
    // This resets the tuning to the values a default CaptureTuning compares equal to. That is why
    // the second record is written as {}, and it leaves the default in place for whatever runs
    // next.
    video::set_capture_tuning(config::GpuPriority::normal, config::CaptureRate::target);
    ASSERT_TRUE(platform.create_video_source(gpu::EncoderPlan{}, video::CaptureTarget{},
                                             config::CaptureBackend::automatic));
    EXPECT_EQ(platform.video_source_tunings(),
              (std::vector<video::CaptureTuning>{
                  {config::GpuPriority::high, config::CaptureRate::doubled}, {}}));
}

}  // namespace
}  // namespace nurvo::media::testing
