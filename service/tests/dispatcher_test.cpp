// The request dispatcher through the real pipe: the landed server with a handler that calls
// service::handle_request on a Daemon over a scripted platform.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/packet_builders.h"
#include "ipc/request_client.h"
#include "ipc/request_server.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/capture/pipeline.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/games/running_apps.h"
#include "service/library/clip_library.h"
#include "service/library/clip_listing.h"
#include "service/requests.h"
#include "service/tests/daemon_test_support.h"

// GCC 12 takes optional strings copied into the requests' variants for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::service {
namespace {

using ipc::Request;
using ipc::Response;
using nurvo::testing::TempDir;
using testing::eventually;
using testing::fake_platform;
using testing::FakePlatform;
using testing::make_daemon;
using testing::PlatformScript;

// Each test calls serve first; the pipe, daemon and platform exist only after that. Members are
// destroyed in reverse order, so server goes first, before daemon, platform, the runtime folder
// and the temporary data folder.
class Dispatcher : public ::testing::Test {
  protected:
    // The platform name is forced to "linux", so status answers report the same platform on every
    // build.
    void serve(PlatformScript script = {}, config::Config settings = {}) {
        script.name = "linux";
        platform = fake_platform(data, std::move(script));
        // The daemon gets the manual clock, so saves and timestamps depend on the clock and not on
        // wall time.
        daemon = make_daemon(platform, std::move(settings), {}, Environment{clock});
        // The handler holds its own shared_ptr to the daemon, so the daemon stays alive for as
        // long as the server can call it.
        auto handler = std::make_shared<const ipc::RequestHandler>(
            [target = daemon](Request request) { return handle_request(*target, request); });
        auto started = ipc::serve(name, handler);
        // ASSERT inside a void helper leaves only serve. The test body keeps running with a null
        // server, and its first ask fails.
        ASSERT_TRUE(started.has_value()) << started.error().message;
        server = std::move(*started);
    }

    // A save that waited would wait forever on the manual clock; let it end with the test.
    void TearDown() override { clock->run_freely(); }

    // A failed request is reported once here and turned into an Error response, so the test's own
    // comparison fails instead of dereferencing a missing answer.
    Response ask(Request::Message message) {
        auto answer = ipc::request(name, Request{std::move(message)});
        EXPECT_TRUE(answer.has_value()) << answer.error().message;
        return answer ? *answer : Response{Response::Error{"no answer"}};
    }

    TempDir data;
    // The manual clock starts at 50,000,000 µs. Tests compare against this to show that nothing
    // advanced it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    // Never read; it exists so that pipe names resolve inside a private runtime folder for the
    // lifetime of the test.
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    // A fresh name per test keeps concurrently running tests from reaching each other's server.
    std::string name = ipc::testing::unique_pipe_name();
    std::shared_ptr<FakePlatform> platform;
    std::shared_ptr<Daemon> daemon;
    ipc::IpcServer server;
};

// The pipeline, ring and settings locks are all held by the test thread. A ping that tried to take
// any of them would block, and the ten-second wait would time out.
TEST_F(Dispatcher, PingAnswersWithoutTouchingTheDaemon) {
    serve();
    // The parts a request reads are held here (in their rank order); ping is answered all the
    // same.
    auto pipeline = capture::state_of(daemon->recorder()).pipeline().lock();
    auto ring = capture::state_of(daemon->recorder()).replay_ring().lock();
    auto settings = daemon->settings_in_force().lock();
    // The request runs on another thread so the test thread can keep the locks while it waits.
    auto pong = std::async(std::launch::async, [&] { return ask(Request::Ping{}); });
    ASSERT_EQ(pong.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(pong.get(), (Response{Response::Pong{"1.1.0", 1}}));
}

// Monitors and audio devices are passed through unchanged from the platform script.
TEST_F(Dispatcher, RowsWithFixedAnswersAndPlatformLists) {
    PlatformScript script;
    script.monitors = {{"\\\\.\\DISPLAY1", 1920, 1080, 0, 0, true, 60}};
    script.audio_devices = {{"mic", "Headset", true, false}};
    serve(script);
    EXPECT_EQ(ask(Request::Monitors{}), (Response{Response::Monitors{script.monitors}}));
    EXPECT_EQ(ask(Request::AudioDevices{}),
              (Response{Response::AudioDevices{script.audio_devices}}));
    // No host was given in the options, so make_daemon installed a WindowlessHost, and its
    // refusals come back as the error texts.
    EXPECT_EQ(ask(Request::ShowWindow{}), (Response{Response::Error{"no window in this process"}}));
    EXPECT_EQ(ask(Request::OpenUrl{"nurvo://sign-in?code=1"}),
              (Response{Response::Error{"no account sign-in in this process"}}));
}

// A host that notes what it is asked and refuses the window.
class NotingHost final : public Host {
  public:
    // Records every call in asked, in order, so the test can check which requests reached the host
    // and in what sequence.
    Result<void> show_window() override {
        asked.push_back("show_window");
        return fail("the window is still loading");
    }
    Result<void> open_url(const std::string& url) override {
        asked.push_back("open_url " + url);
        return {};
    }
    void shut_down() override { asked.push_back("shut_down"); }

    std::vector<std::string> asked;
};

// handle_request is called directly, without a pipe, because only the routing to the host is under
// test.
TEST(DispatcherHost, TheProcesssOwnRequestsAreDecidedByItsHostAlone) {
    TempDir data;
    auto host = std::make_shared<NotingHost>();
    ServiceOptions options;
    options.host = host;
    const auto daemon = make_daemon(fake_platform(data), {}, options);
    EXPECT_EQ(handle_request(*daemon, Request{Request::ShowWindow{}}),
              (Response{Response::Error{"the window is still loading"}}));
    EXPECT_EQ(handle_request(*daemon, Request{Request::OpenUrl{"nurvo://sign-in?code=1"}}),
              (Response{Response::Ok{}}));
    // Shutdown answers Ok after NotingHost only records it, so stopping is left to the host.
    EXPECT_EQ(handle_request(*daemon, Request{Request::Shutdown{}}), (Response{Response::Ok{}}));
    EXPECT_EQ(host->asked, (std::vector<std::string>{
                               "show_window", "open_url nurvo://sign-in?code=1", "shut_down"}));
    // Ending the process is the host's: the service was not stopped behind its back.
    EXPECT_FALSE(daemon->stopping());
    // Requests of the service are not the host's.
    EXPECT_FALSE(host_answer(host.get(), Request{Request::Status{}}));
    EXPECT_EQ(host->asked.size(), 3U);
}

// The settings given at startup come back unchanged, with an empty warning list.
TEST_F(Dispatcher, GetSettingsAnswersTheSettingsInForceWithoutWarnings) {
    config::Config settings;
    settings.buffer.seconds = 45;
    serve({}, settings);
    EXPECT_EQ(ask(Request::GetSettings{}), (Response{Response::Settings{settings, {}}}));
}

// An fps of 1000 is lowered and reported as one warning. The later GetSettings returns the applied
// values with no warnings, so warnings go only to the request that caused them.
TEST_F(Dispatcher, SetSettingsAnswersTheAppliedSettingsAndItsWarningsOnlyOnce) {
    serve();
    config::Config next;
    next.video.fps = 1000;
    next.buffer.seconds = 45;
    const Response answer = ask(Request::SetSettings{next});
    ASSERT_TRUE(std::holds_alternative<Response::Settings>(answer.message)) << *answer.to_json();
    const auto& applied = std::get<Response::Settings>(answer.message);
    EXPECT_EQ(applied.settings, daemon->settings());
    EXPECT_EQ(applied.settings.buffer.seconds, 45U);
    EXPECT_LT(applied.settings.video.fps, 1000U);
    EXPECT_EQ(applied.warnings.size(), 1U);
    EXPECT_EQ(ask(Request::GetSettings{}), (Response{Response::Settings{applied.settings, {}}}));

    // Putting a directory where the settings file was makes the next save fail on the file system.
    std::filesystem::remove(daemon->settings_in_force().file());
    std::filesystem::create_directory(
        daemon->settings_in_force().file());  // the file's place is taken
    // A default Config would differ from the applied one, so an unchanged GetSettings afterwards
    // shows that a failed save leaves the settings in force as they were.
    const Response refused = ask(Request::SetSettings{config::Config{}});
    ASSERT_TRUE(std::holds_alternative<Response::Error>(refused.message)) << *refused.to_json();
    EXPECT_TRUE(std::get<Response::Error>(refused.message)
                    .message.starts_with("could not save settings: "));
    EXPECT_EQ(ask(Request::GetSettings{}), (Response{Response::Settings{applied.settings, {}}}));
}

// Each buffer request sets the recorder's buffer mode. StartBuffer also starts a pipeline, which
// is stopped at the end so capture does not outlive the test.
TEST_F(Dispatcher, BufferControlsAndShutdown) {
    serve();
    EXPECT_EQ(ask(Request::StopBuffer{}), (Response{Response::Ok{}}));
    EXPECT_EQ(capture::state_of(daemon->recorder()).buffer_mode().copy(),
              capture::BufferMode::paused);
    EXPECT_EQ(ask(Request::ResumeAuto{}), (Response{Response::Ok{}}));
    EXPECT_EQ(capture::state_of(daemon->recorder()).buffer_mode().copy(),
              capture::BufferMode::automatic);
    EXPECT_EQ(ask(Request::StartBuffer{}), (Response{Response::Ok{}}));
    EXPECT_EQ(capture::state_of(daemon->recorder()).buffer_mode().copy(), capture::BufferMode::on);
    EXPECT_TRUE(capture::state_of(daemon->recorder()).pipeline().with([&](auto& pipeline) {
        return pipeline.has_value();
    }));
    EXPECT_FALSE(daemon->stopping());
    // With the WindowlessHost, Shutdown reaches Daemon::request_stop through the host's weak
    // pointer.
    EXPECT_EQ(ask(Request::Shutdown{}), (Response{Response::Ok{}}));
    EXPECT_TRUE(daemon->stopping());
    daemon->recorder().stop_capture();
}

// The scripted video source error must reach the client inside the error text, not only the log.
TEST_F(Dispatcher, AFailedStartAnswersItsError) {
    PlatformScript script;
    script.create_video_source_error = "no screen to capture";
    serve(script);
    const Response answer = ask(Request::StartBuffer{});
    ASSERT_TRUE(std::holds_alternative<Response::Error>(answer.message));
    EXPECT_NE(std::get<Response::Error>(answer.message).message.find("no screen to capture"),
              std::string::npos);
}

// Only the buffer mode is set here, so every capture-related member is empty or zero.
// buffer_target_seconds is 60 under the default Config, and clips_dir is the default {data}/Videos
// because no folder is configured.
TEST_F(Dispatcher, StatusWithoutCapture) {
    serve();
    capture::state_of(daemon->recorder()).buffer_mode().replace(capture::BufferMode::paused);
    const Response answer = ask(Request::Status{});
    ASSERT_TRUE(std::holds_alternative<ipc::Status>(answer.message));
    const auto& status = std::get<ipc::Status>(answer.message);
    EXPECT_EQ(status.version, "1.1.0");
    EXPECT_EQ(status.protocol, 1U);
    EXPECT_EQ(status.platform, "linux");
    EXPECT_FALSE(status.buffering);
    EXPECT_EQ(status.buffered_seconds, 0.0);
    EXPECT_EQ(status.buffer_bytes, 0U);
    EXPECT_EQ(status.buffer_target_seconds, 60U);
    EXPECT_FALSE(status.encoder);
    EXPECT_FALSE(status.video);
    EXPECT_EQ(status.state, "paused");
    EXPECT_FALSE(status.detected);
    EXPECT_FALSE(status.recording_seconds);
    EXPECT_FALSE(status.capture);
    EXPECT_EQ(status.audio_tracks, 0U);
    EXPECT_TRUE(status.audio.empty());
    EXPECT_EQ(status.games_known, daemon->games().table_facts().games_known);
    EXPECT_GT(status.games_known, 200U);
    EXPECT_EQ(status.clips_dir, (data / "Videos").string());
    EXPECT_FALSE(status.game);
    EXPECT_FALSE(status.last_error);
    EXPECT_TRUE(status.hotkeys.empty());
    EXPECT_FALSE(status.problem);
}

// A running pipeline with two scripted audio tracks is fed one format and two frames. Then a
// detected game, a requested session, a last error, one hotkey and the no-encoder flag are set, so
// every optional status member has a value.
TEST_F(Dispatcher, StatusWithARunningPipelineFillsEveryMember) {
    PlatformScript script;
    script.video.status = "X11 SHM 1280x720 @ 60 fps";
    script.audio_tracks = {media::testing::ScriptedSource{}, media::testing::ScriptedSource{}};
    script.audio_tracks[0].status = "system audio: PulseAudio monitor";
    script.audio_tracks[1].status = "microphone: PulseAudio";
    serve(script);
    ASSERT_TRUE(daemon->recorder().start_capture(video::CaptureTarget{}).has_value());
    VideoFormat format;
    format.width = 1280;
    format.height = 720;
    format.frame_duration_us = 16'667;
    ASSERT_TRUE(platform->send_from_video(format));
    // A 5000-byte keyframe at 1.0 s and a 3000-byte frame from 2.5 s lasting 0.5 s. The ring holds
    // 5000 + 3000 = 8000 bytes spanning 1.0 s to 3.0 s, which is the 2.0 buffered seconds expected
    // below.
    ASSERT_TRUE(platform->send_from_video(nurvo::testing::keyframe(1'000'000, 16'667, 5000)));
    ASSERT_TRUE(platform->send_from_video(nurvo::testing::video(2'500'000, 500'000, 3000)));
    // Frames reach the ring on the capture thread, so the byte total is polled until it appears.
    ASSERT_TRUE(eventually([&] {
        return capture::state_of(daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.total_bytes();
        }) == 8000;
    }));
    const records::DetectedGame game{"Counter-Strike 2",
                                     "cs2.exe",
                                     42,
                                     "screen",
                                     true,
                                     false,
                                     records::DetectionReason::known_foreground};
    daemon->games().remember(game, 0);
    capture::state_of(daemon->recorder())
        .session()
        .replace(capture::session::Requested{data / "session.mp4"});
    daemon->set_last_error("capture restart failed: gone");
    {
        auto settings = daemon->settings_in_force().lock();
        settings->hotkeys.save_clip = "Alt+F10";
        // Cleared bindings are left out of status.hotkeys, so only save_clip is listed, marked as
        // registered.
        settings->hotkeys.toggle_recording.clear();
        settings->hotkeys.mark_moment.clear();
    }
    daemon->hotkeys().register_all();
    capture::state_of(daemon->recorder()).no_encoder().store(true);

    const Response answer = ask(Request::Status{});
    ASSERT_TRUE(std::holds_alternative<ipc::Status>(answer.message));
    const auto& status = std::get<ipc::Status>(answer.message);
    EXPECT_TRUE(status.buffering);
    EXPECT_DOUBLE_EQ(status.buffered_seconds, 2.0);
    EXPECT_EQ(status.buffer_bytes, 8000U);
    EXPECT_TRUE(status.encoder && !status.encoder->empty());
    // The size is written with the multiplication sign U+00D7, not the letter x.
    EXPECT_EQ(status.video, "1280\u00D7720");
    EXPECT_EQ(status.state, "recording");
    EXPECT_EQ(status.detected, game);
    EXPECT_EQ(status.recording_seconds, 0.0);
    EXPECT_EQ(status.capture, "X11 SHM 1280x720 @ 60 fps");
    EXPECT_EQ(status.audio_tracks, 2U);
    EXPECT_EQ(status.audio, (std::vector<std::string>{"system audio: PulseAudio monitor",
                                                      "microphone: PulseAudio"}));
    EXPECT_EQ(status.game, "Counter-Strike 2");
    EXPECT_EQ(status.last_error, "capture restart failed: gone");
    EXPECT_EQ(status.hotkeys, (std::vector<ipc::HotkeyResult>{{"save_clip", "Alt+F10", true}}));
    EXPECT_EQ(status.problem, "no_encoder");
    capture::state_of(daemon->recorder()).session().replace(capture::session::None{});
    daemon->recorder().stop_capture();
}

// A writer publishes a new encoder plan and its last error together, as a capture start does;
// every status pairs a plan with the error written with it, never one of an earlier round.
TEST_F(Dispatcher, StatusReadsTheEncoderPlanAndTheLastErrorAsOneMoment) {
    serve();
    // The bitrate is round × 1000, so every round gives a distinct plan summary that can be
    // matched back to the error text written with it.
    const auto plan_of = [](std::uint32_t round) {
        gpu::EncoderPlan plan;
        plan.preset = "P4";
        plan.bitrate_kbps = round * 1000;
        plan.max_bitrate_kbps = round * 1000;
        plan.fps = 60;
        return plan;
    };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t round = 1; !done.load(); ++round) {
            // Both guards are held until the end of the loop body: the plan lock first, then the
            // last-error lock. A status that reads both therefore sees one round in each.
            auto plan = capture::state_of(daemon->recorder()).last_encoder_plan().lock();
            *plan = plan_of(round);
            const auto error = daemon->lock_last_error();
            *error = std::to_string(round);
        }
    });
    const gpu::FallbackLabels& labels = capture::pipeline::fallback_labels(*platform);
    int paired = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop stops after 500 paired answers or after 20 seconds. The final check fails if the
    // deadline came first.
    for (int answer = 0; paired < 500 && std::chrono::steady_clock::now() < deadline; ++answer) {
        const ipc::Status status = service::status(*daemon);
        if (!status.last_error) {
            continue;  // the writer has not written yet
        }
        ASSERT_TRUE(status.encoder);
        // The error text is the round number, so the plan that should be paired with it can be
        // rebuilt.
        const auto round = static_cast<std::uint32_t>(std::stoul(*status.last_error));
        ASSERT_EQ(*status.encoder, gpu::plan_summary(plan_of(round), labels))
            << "answer " << answer << " paired another round's plan with error " << round;
        ++paired;
    }
    // The writer loops until done is set, so join would never return without this store.
    done = true;
    writer.join();
    EXPECT_EQ(paired, 500);
}

// keep_after_seconds is 10, but the save must not wait for it: no sleep is begun on the manual
// clock and its time stays at 50,000,000 µs.
TEST_F(Dispatcher, SaveClipWithoutSecondsTakesTheConfiguredLengthAndNeverWaits) {
    config::Config settings;
    settings.buffer.seconds = 4;
    settings.buffer.keep_after_seconds = 10;
    serve({}, settings);
    // The ring is filled directly under its lock, so the save has material without any capture
    // running.
    capture::state_of(daemon->recorder()).replay_ring().with([](auto& ring) {
        testing::fill_ring(ring, testing::loop_fixture("small", 10));
    });

    const Response configured = ask(Request::SaveClip{});
    ASSERT_TRUE(std::holds_alternative<ipc::ClipEntry>(configured.message))
        << *configured.to_json();
    const auto& clip = std::get<ipc::ClipEntry>(configured.message);
    EXPECT_EQ(clip.duration_ms, 4000U);
    // The clock is manual, so the file name is the same on every run.
    EXPECT_EQ(clip.file_name, "Nurvo 2027-02-03 09-05-07.mp4");
    EXPECT_TRUE(std::filesystem::exists(clip.path));
    EXPECT_EQ(clock->sleeps_begun(), 0U);
    EXPECT_EQ(clock->now_us(), 50'000'000U);

    // An explicit length of 2 seconds overrides the configured 4.
    const Response asked = ask(Request::SaveClip{2});
    ASSERT_TRUE(std::holds_alternative<ipc::ClipEntry>(asked.message)) << *asked.to_json();
    EXPECT_EQ(std::get<ipc::ClipEntry>(asked.message).duration_ms, 2000U);
    EXPECT_EQ(clock->sleeps_begun(), 0U);
}

// Nothing is captured and the ring is empty, so the save fails, and its error comes back as the
// response.
TEST_F(Dispatcher, SaveClipAnswersTheSavingError) {
    serve();
    const Response answer = ask(Request::SaveClip{});
    ASSERT_TRUE(std::holds_alternative<Response::Error>(answer.message)) << *answer.to_json();
    EXPECT_FALSE(std::get<Response::Error>(answer.message).message.empty());
}

// StartRecording both requests a session and starts the pipeline. Stopping before any video
// arrived answers an empty Recording, because no file was written. ToggleRecording alternates
// between the same two answers.
TEST_F(Dispatcher, RecordingRowsAndTheTogglePair) {
    serve();
    EXPECT_EQ(ask(Request::StartRecording{}), (Response{Response::RecordingStarted{}}));
    EXPECT_TRUE(capture::state_of(daemon->recorder()).session().with([](const auto& recording) {
        return std::holds_alternative<capture::session::Requested>(recording);
    }));
    EXPECT_TRUE(capture::state_of(daemon->recorder()).pipeline().with([&](auto& pipeline) {
        return pipeline.has_value();
    }));
    // Stopped before any video arrived: no file.
    EXPECT_EQ(ask(Request::StopRecording{}), (Response{Response::Recording{}}));
    EXPECT_TRUE(capture::state_of(daemon->recorder()).session().with([](const auto& recording) {
        return std::holds_alternative<capture::session::None>(recording);
    }));

    EXPECT_EQ(ask(Request::ToggleRecording{}), (Response{Response::RecordingStarted{}}));
    EXPECT_TRUE(capture::state_of(daemon->recorder()).session().with([](const auto& recording) {
        return std::holds_alternative<capture::session::Requested>(recording);
    }));
    EXPECT_EQ(ask(Request::ToggleRecording{}), (Response{Response::Recording{}}));
    EXPECT_TRUE(capture::state_of(daemon->recorder()).session().with([](const auto& recording) {
        return std::holds_alternative<capture::session::None>(recording);
    }));
    // The pipeline started by the recording rows is still running, so it is stopped before the
    // test ends.
    daemon->recorder().stop_capture();
}

TEST_F(Dispatcher, ARecordingThatCannotStartAnswersItsError) {
    PlatformScript script;
    script.create_video_source_error = "no screen to capture";
    serve(script);
    // Both ways of starting a recording must pass the video source error back to the client.
    for (Request::Message message : {Request::Message{Request::StartRecording{}},
                                     Request::Message{Request::ToggleRecording{}}}) {
        const Response answer = ask(message);
        ASSERT_TRUE(std::holds_alternative<Response::Error>(answer.message)) << *answer.to_json();
        EXPECT_NE(std::get<Response::Error>(answer.message).message.find("no screen to capture"),
                  std::string::npos);
    }
}

TEST_F(Dispatcher, RunningAppsAnswersThePlatformsWindowsByTitle) {
    PlatformScript script;
    desktop::TopWindow first;
    first.exe = "/usr/games/zeta";
    first.title = "Zeta";
    first.hwnd = media::WindowHandle{1};
    desktop::TopWindow second = first;
    second.exe = "/usr/games/alpha";
    second.title = "alpha";
    second.hwnd = media::WindowHandle{2};
    desktop::TopWindow blank = first;
    blank.exe = "/usr/bin/panel";
    // A title of only a space is left out of the answer, so three windows give two apps.
    blank.title = " ";
    blank.hwnd = media::WindowHandle{3};
    script.top_windows.windows = {first, second, blank};
    serve(script);
    const Response answer = ask(Request::RunningApps{});
    ASSERT_TRUE(std::holds_alternative<Response::RunningApps>(answer.message));
    const auto& apps = std::get<Response::RunningApps>(answer.message).apps;
    ASSERT_EQ(apps.size(), 2U);
    // "alpha" comes before "Zeta" even though upper-case letters sort before lower-case in byte
    // order, so the sort ignores case.
    EXPECT_EQ(apps[0].title, "alpha");
    EXPECT_EQ(apps[1].title, "Zeta");
    // The answer equals what games::running_apps returns for the same platform.
    EXPECT_EQ(apps, games::running_apps(*platform));
}

TEST_F(Dispatcher, ListClipsAndLibraryListTheClipsFolder) {
    serve();
    const auto folder = data / "Videos";
    std::filesystem::create_directories(folder);
    // A file of 1000 zero bytes with an upper-case extension is still listed as a clip. It reports
    // no duration, and the library marks it unreadable.
    nurvo::testing::write_file(folder / "Damaged.MP4", std::string(1000, '\0'));
    // A .part file is being written and is left out of both listings.
    nurvo::testing::write_file(folder / "session.mp4.part", "being written");

    const Response clips = ask(Request::ListClips{});
    ASSERT_TRUE(std::holds_alternative<Response::Clips>(clips.message)) << *clips.to_json();
    const auto& entries = std::get<Response::Clips>(clips.message).clips;
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].file_name, "Damaged.MP4");
    EXPECT_EQ(entries[0].bytes, 1000U);
    EXPECT_EQ(entries[0].duration_ms, 0U);
    // Listing also records which folder was listed last.
    EXPECT_EQ(*daemon->library().listed_folder(), folder);

    const Response library = ask(Request::Library{});
    ASSERT_TRUE(std::holds_alternative<Response::Library>(library.message)) << *library.to_json();
    const auto& listing = std::get<Response::Library>(library.message).listing;
    EXPECT_EQ(listing.scan.dir, os::path_to_utf8(folder));
    EXPECT_TRUE(listing.scan.exists);
    EXPECT_EQ(listing.scan.mp4, 1U);
    ASSERT_EQ(listing.clips.size(), 1U);
    EXPECT_EQ(listing.clips[0].file_name, "Damaged.MP4");
    EXPECT_FALSE(listing.clips[0].readable);
    // The same clips as the library page's own call gives.
    const nurvo::library::Listing again = daemon->library().list();
    EXPECT_EQ(again.dir, listing.dir);
    EXPECT_EQ(again.clips, listing.clips);
}

}  // namespace
}  // namespace nurvo::service
