// The recorder's page commands against a Daemon on a FakePlatform with the manual clock: real
// capture control and clip saving, the pump on its thread for the session recording.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json/parse.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "ipc/wire/clip_entry.h"
#include "service/capture/clips.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/requests.h"
#include "service/rooms.h"
#include "service/tests/daemon_test_support.h"
#include "shell/commands/clips_folder.h"
#include "shell/commands/recorder.h"

namespace nurvo::commands {
namespace {

using namespace std::chrono_literals;
using service::Daemon;
using service::ManualClock;
using service::testing::eventually;
using service::testing::FakePlatform;

// Parses an answer as pipe-form JSON and reads it into a ClipEntry. A parse or read failure is
// recorded as a test failure that shows the answer text. The entry then stays default-constructed,
// so the caller's field checks fail instead of crashing.
ipc::ClipEntry clip_of(const std::string& answer) {
    Result<json::Value> tree = json::parse(answer, json::Form::pipe);
    EXPECT_TRUE(tree) << answer;
    ipc::ClipEntry clip;
    if (tree) {
        EXPECT_TRUE(ipc::read(*tree, json::Form::pipe, clip)) << answer;
    }
    return clip;
}

// A Daemon with audio off, the manual clock and a subscriber, its capture stopped at the end.
struct Recorder {
    // The fake platform is built over this temporary folder. It is declared first so it exists
    // before `platform` is initialized from it. The OpenClipsFolder tests find the default clips
    // folder under it.
    nurvo::testing::TempDir data;
    std::shared_ptr<FakePlatform> platform;
    // Time on this clock moves only when a test advances it. Waits such as the hotkey pause timer
    // stay asleep until then.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    std::shared_ptr<Daemon> daemon;
    // Taken from rooms_of(daemon) in the constructor. The status and hotkey commands go through it
    // rather than through the Daemon.
    std::shared_ptr<service::Service> service;  // the shell's view of `daemon`

    // `change` runs on the settings after both audio sources are turned off, so a test can still
    // alter them before the daemon is made. `starter` lets a test wrap every thread the daemon
    // starts.
    explicit Recorder(const std::function<void(config::Config&)>& change = {},
                      service::ThreadStarter starter = service::start_named_thread)
        : platform(service::testing::fake_platform(data)) {
        config::Config settings;
        settings.audio.system_audio = false;
        settings.audio.microphone = false;
        if (change) {
            change(settings);
        }
        daemon = service::testing::make_daemon(platform, settings, {},
                                               service::Environment{clock, std::move(starter)});
        service = service::rooms_of(daemon).service;
    }
    // Copies are refused, so one Recorder alone owns its folder and runs the teardown below.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // The clock is set running freely before capture stops, so nothing in the stop waits on a
    // clock that no test will advance.
    ~Recorder() {
        clock->run_freely();
        daemon->recorder().stop_capture();
    }

    bool capturing() { return daemon->recorder().capturing(); }
    // Writes the looped fixture straight into the replay ring through its `with` accessor. Save
    // tests get footage this way without starting capture or the pump.
    void fill(const service::testing::LoopedFixture& fixture) {
        service::capture::state_of(daemon->recorder()).replay_ring().with([&](auto& ring) {
            service::testing::fill_ring(ring, fixture);
        });
    }
};

// Each case fills a fresh recorder (buffer 8 s, keep-after 10 s) with 2 s fixture blocks and
// checks the saved clip's length. 0 is raised to 1 s, numbers above 600 are capped at 600 s, and
// no number takes buffer.seconds. For example, the absent case holds 10 blocks (20 s), yet gives
// 8000 ms.
TEST(RecorderCommands, SaveClipLengths) {
    struct Case {
        std::string what;
        std::optional<std::uint32_t> seconds;
        int blocks;  // of the 2 s fixture in the ring
        std::uint64_t duration_ms;
    };
    // Each case holds more footage than it asks for: 3 blocks give 6 s for a 1 s clip, and 310
    // blocks give 620 s for the 600 s cap.
    const Case cases[] = {
        {"0 asks for 1 s", 0, 3, 1000},
        {"601 asks for 600 s", 601, 310, 600'000},
        {"the largest number asks for 600 s", 4294967295U, 310, 600'000},
        {"no number (absent or null) takes buffer.seconds", std::nullopt, 10, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r([](config::Config& settings) {
            settings.buffer.seconds = 8;
            settings.buffer.keep_after_seconds = 10;
        });
        r.fill(service::testing::loop_fixture("small", c.blocks));
        // The command works on the recorder directly. On success its Answer is the clip entry as
        // JSON text.
        const Answer saved = save_clip(r.daemon->recorder(), c.seconds);
        ASSERT_TRUE(saved) << saved.error().message;
        const ipc::ClipEntry clip = clip_of(*saved);
        EXPECT_EQ(clip.duration_ms, c.duration_ms);
        EXPECT_TRUE(std::filesystem::is_regular_file(clip.path));
        // The keep-after seconds are the hotkey's: the page's save never waits for them.
        EXPECT_EQ(r.clock->sleeps_begun(), 0U);
    }
}

// A fresh Recorder has never started capture, so the save fails. The command passes the service's
// idle text through unchanged.
TEST(RecorderCommands, SaveClipPassesTheServicesFailureOn) {
    Recorder r;
    const Answer saved = save_clip(r.daemon->recorder(), 5);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, service::capture::clips::idle_text);
}

// The first toggle starts a session and answers "null". The fake video source is then fed
// fixture.video and the fixture's track 0 packets. The second toggle answers the finished
// session's entry, whose byte count must match the file on disk.
TEST(RecorderCommands, ToggleRecordingTwiceAnswersNullThenTheSessionFile) {
    Recorder r;
    const Answer started = toggle_recording(r.daemon->recorder());
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(*started, "null");
    const auto fixture = service::testing::loop_fixture("small", 2, {});
    ASSERT_TRUE(r.platform->send_from_video(fixture.video));
    for (const auto& packet : fixture.packets) {
        if (packet.track == 0) {
            ASSERT_TRUE(
                r.platform->send_from_video(service::testing::ring_packet(fixture, packet)));
        }
    }
    // The pump runs on its own thread, so this polls until the ring's newest packet ends at 3.9 s
    // or later, near the end of the two 2 s blocks. Stopping sooner could come before any frame
    // and answer "null", as the next test shows.
    ASSERT_TRUE(eventually([&] {
        return service::capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.newest_end_us();
        }) >= 3'900'000;
    }));
    const Answer stopped = toggle_recording(r.daemon->recorder());
    ASSERT_TRUE(stopped) << stopped.error().message;
    const ipc::ClipEntry clip = clip_of(*stopped);
    EXPECT_EQ(clip.file_name, "Nurvo Session 2027-02-03 09-05-07.mp4");
    EXPECT_EQ(clip.bytes, std::filesystem::file_size(clip.path));
}

// With no frame captured there is no session file, so both toggles answer "null".
// value_or("failed") makes an error show up as a mismatch.
TEST(RecorderCommands, ToggleRecordingStoppedBeforeAnyFrameAnswersNull) {
    Recorder r;
    ASSERT_EQ(toggle_recording(r.daemon->recorder()).value_or("failed"), "null");
    EXPECT_EQ(toggle_recording(r.daemon->recorder()).value_or("failed"), "null");
}

// stop_buffer looks for a running session. With one, it only pauses the buffer and capture stays
// on. Once the session has stopped, the same command ends capture.
TEST(RecorderCommands, StopBufferDuringASessionKeepsCapture) {
    Recorder r;
    ASSERT_EQ(start_buffer(r.daemon->recorder()).value_or("failed"), "null");
    ASSERT_TRUE(r.daemon->recorder().start_recording());
    EXPECT_EQ(stop_buffer(r.daemon->recorder()).value_or("failed"), "null");
    EXPECT_EQ(service::capture::state_of(r.daemon->recorder()).buffer_mode().copy(),
              service::capture::BufferMode::paused);
    EXPECT_TRUE(r.capturing());
    // Without the session the same call stops capture.
    ASSERT_TRUE(r.daemon->recorder().stop_recording());
    EXPECT_EQ(stop_buffer(r.daemon->recorder()).value_or("failed"), "null");
    EXPECT_FALSE(r.capturing());
}

// The platform is scripted to refuse creating the video source. The platform's message only has to
// appear somewhere inside the command's failure text.
TEST(RecorderCommands, StartBufferPassesTheServicesFailureOn) {
    Recorder r;
    r.platform->change_script(
        [](auto& script) { script.create_video_source_error = "no capture here"; });
    const Answer started = start_buffer(r.daemon->recorder());
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("no capture here"), std::string::npos)
        << started.error().message;
}

// Pausing alone runs no window detection. resume_auto answers only after one detection pass, so
// the single top_windows call is already there when it returns.
TEST(RecorderCommands, ResumeAutoAnswersAfterItsDetectionPass) {
    Recorder r;
    r.daemon->recorder().pause_buffer();
    EXPECT_TRUE(r.platform->calls_of("top_windows").empty());
    EXPECT_EQ(resume_auto(r.daemon->recorder()).value_or("failed"), "null");
    EXPECT_EQ(service::capture::state_of(r.daemon->recorder()).buffer_mode().copy(),
              service::capture::BufferMode::automatic);
    EXPECT_EQ(r.platform->calls_of("top_windows").size(), 1U);
}

// Each pause starts a 30 s timer thread that sleeps on the manual clock, and the wrapped starter
// counts bodies that return. At 30 s the first timer ends with no new registration. At 50 s, 30 s
// after the second pause, the hotkeys are registered again. The count goes 1 from register_all, 2
// after that timer, and 3 after the explicit resume.
TEST(RecorderCommands, HotkeysPausedTwiceComeBack30SecondsAfterTheSecond) {
    auto ended = std::make_shared<std::atomic<int>>(0);
    // Wraps the daemon's thread starter so each started body increments `ended` once it returns.
    service::ThreadStarter starter = [ended](std::string name, service::ThreadBody body) {
        return service::start_named_thread(std::move(name), [ended, body = std::move(body)] {
            body();
            ended->fetch_add(1);
        });
    };
    Recorder r({}, starter);
    r.daemon->hotkeys().register_all();
    const auto registrations = [&] {
        return r.platform->calls_of("HotkeyBackend::register").size();
    };
    EXPECT_EQ(hotkeys_pause(*r.service, true).value_or("failed"), "null");
    // Waiting until the timer sleeps makes the advance below count toward its wait.
    ASSERT_TRUE(eventually([&] { return r.clock->sleepers() == 1; }));
    r.clock->advance(20s);
    EXPECT_EQ(hotkeys_pause(*r.service, true).value_or("failed"), "null");
    ASSERT_TRUE(eventually([&] { return r.clock->sleepers() == 2; }));
    r.clock->advance(10s);  // 30 s after the first: its timer ends without a change
    ASSERT_TRUE(eventually([&] { return ended->load() == 1; }));
    EXPECT_EQ(registrations(), 1U);
    r.clock->advance(20s);  // 30 s after the second
    ASSERT_TRUE(eventually([&] { return ended->load() == 2; }));
    EXPECT_EQ(registrations(), 2U);
    // Back on without a pause before it.
    EXPECT_EQ(hotkeys_pause(*r.service, false).value_or("failed"), "null");
    EXPECT_EQ(registrations(), 3U);
}

// Builds a top window on one fixed monitor id, which is all the running-apps lists need here.
desktop::TopWindow top_window(std::string exe, std::string title, std::uint64_t hwnd) {
    desktop::TopWindow top;
    top.exe = std::move(exe);
    top.title = std::move(title);
    top.hwnd = media::WindowHandle{hwnd};
    top.monitor = "\\\\.\\DISPLAY1";
    return top;
}

// The "apps" member of the pipe's own response, as compact JSON.
std::string pipe_apps(Daemon& daemon) {
    // Goes through the daemon's request handler and the response's own JSON line. The comparison
    // is then against the exact text the pipe sends. A missing member gives a string that can
    // never equal a JSON array.
    const ipc::Response response =
        service::handle_request(daemon, ipc::Request{ipc::Request::RunningApps{}});
    const Result<std::string> line = response.to_json();
    EXPECT_TRUE(line);
    const Result<json::Value> tree = json::parse(line.value_or("{}"), json::Form::pipe);
    const json::Value* apps = tree ? tree->find("apps") : nullptr;
    if (apps == nullptr) {
        return "no apps member";
    }
    std::string out;
    json::write(out, *apps, json::Layout::compact);
    return out;
}

// The windows include an explorer window, a blank title and a title with quotes. Whatever the
// command filters or escapes, its answer must match the pipe's apps member byte for byte. It also
// lists alpha before Beta, although the script gives Beta first.
TEST(RecorderCommands, RunningAppsIsThePipesList) {
    Recorder r;
    r.platform->change_script([](auto& script) {
        script.top_windows.windows = {top_window(R"(C:\Games\b.exe)", "Beta", 1),
                                      top_window(R"(C:\Windows\explorer.exe)", "Files", 2),
                                      top_window(R"(C:\Games\a.exe)", "alpha \"one\"", 3),
                                      top_window(R"(C:\c.exe)", " ", 4)};
    });
    const Answer apps = running_apps(*r.daemon->platform());
    ASSERT_TRUE(apps);
    EXPECT_EQ(*apps, pipe_apps(*r.daemon));
    EXPECT_NE(apps->find("alpha"), std::string::npos);
    EXPECT_LT(apps->find("alpha"), apps->find("Beta"));
}

// A fresh fake platform has no devices, monitors or windows, and the library has no clips. Each
// list command answers "[]", not "null" or an error.
TEST(RecorderCommands, EmptyListsAnswerAnEmptyArray) {
    Recorder r;
    EXPECT_EQ(list_clips(r.daemon->library()).value_or("failed"), "[]");
    EXPECT_EQ(audio_devices(*r.daemon->platform()).value_or("failed"), "[]");
    EXPECT_EQ(monitors(*r.daemon->platform()).value_or("failed"), "[]");
    EXPECT_EQ(running_apps(*r.daemon->platform()).value_or("failed"), "[]");
}

// The answer must read back into an ipc::Status equal to service::status and carry 22 members. A
// field present on only one side fails one of these checks.
TEST(RecorderCommands, StatusIsTheServicesRecord) {
    Recorder r;
    const Answer answer = commands::status(*r.service);
    ASSERT_TRUE(answer);
    const Result<json::Value> tree = json::parse(*answer, json::Form::pipe);
    ASSERT_TRUE(tree);
    ipc::Status read;
    ASSERT_TRUE(ipc::read(*tree, json::Form::pipe, read));
    EXPECT_EQ(read, service::status(*r.daemon));
    EXPECT_EQ(tree->members().size(), 22U);
}

// Python's reader, keeping the members' order, confirms each answer's member order.
TEST(RecorderCommands, AnswersKeepTheirRecordsMemberOrder) {
    // One device, one monitor, one window and three blocks of footage make every answer non-empty,
    // so each has members whose order can be checked.
    Recorder r;
    r.platform->change_script([](auto& script) {
        script.audio_devices = {{"mic-1", "Microphone", true, false}};
        script.monitors = {{"\\\\.\\DISPLAY1", 1920, 1080, 0, 0, true, 60}};
        script.top_windows.windows = {top_window(R"(C:\Games\a.exe)", "A", 3)};
    });
    r.fill(service::testing::loop_fixture("small", 3));
    const std::pair<std::string, Answer> answers[] = {
        {"status", commands::status(*r.service)},
        {"clip", save_clip(r.daemon->recorder(), 2)},
        {"clip", list_clips(r.daemon->library())},
        {"audio_device", audio_devices(*r.daemon->platform())},
        {"monitor", monitors(*r.daemon->platform())},
        {"window", running_apps(*r.daemon->platform())},
    };
    std::string lines;
    for (const auto& [kind, answer] : answers) {
        ASSERT_TRUE(answer) << kind << ": " << answer.error().message;
        // One line per answer: its kind, a tab, then the answer's JSON.
        lines += kind + "\t" + *answer + "\n";
    }
    nurvo::testing::TempDir dir;
    nurvo::testing::write_file(dir / "answers.txt", lines);
    const auto checked = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "shell/commands/tests/key_order.py",
        {(dir / "answers.txt").string()});
    // An empty result means the script could not be run, and the test is skipped rather than
    // failed.
    if (!checked) {
        GTEST_SKIP() << "no python3 here (the Windows build under Wine)";
    }
    EXPECT_EQ(checked->output, "ok");
    EXPECT_EQ(checked->exit_code, 0);
}

// The clips folder in effect goes through the check; a refusal opens nothing.
TEST(OpenClipsFolder, ARefusedFolderInEffectIsTheCheckTextAndNothingOpens) {
    // Three steps. A separate platform rejects the clips folder, so `open` is never called. The
    // daemon's own platform then accepts it and the default folder is opened once. Finally a
    // failing `open` has its message returned as the answer.
    Recorder r;
    std::vector<std::filesystem::path> opened;
    FolderOpening opening;
    opening.open = [&](const std::filesystem::path& folder) -> Result<void> {
        opened.push_back(folder);
        return {};
    };
    // A second fake platform over the same folder is used only for the check. Its script can
    // reject the folder without changing the daemon's platform.
    const auto refusing = service::testing::fake_platform(r.data);
    refusing->change_script([&](auto& script) {
        script.folder_checks[r.daemon->clips_dir()] =
            desktop::FolderCheck::rejected("it leads to a network folder");
    });
    opening.check = [&](const std::filesystem::path& folder) {
        return check_clips_folder(*refusing, folder);
    };
    const Answer refused = open_clips_folder(r.daemon->library(), opening);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "This folder can't hold your clips: it leads to a network folder");
    EXPECT_TRUE(opened.empty());

    // Usable: the folder in effect (here the default one) is opened, once.
    opening.check = [&](const std::filesystem::path& folder) {
        return check_clips_folder(*r.platform, folder);
    };
    EXPECT_EQ(open_clips_folder(r.daemon->library(), opening).value_or("failed"), "null");
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{r.data / "Videos"});

    // The file manager's failure is the answer.
    opening.open = [](const std::filesystem::path&) -> Result<void> {
        return fail("no file manager");
    };
    const Answer failed = open_clips_folder(r.daemon->library(), opening);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no file manager");
}

// A configured folder that its check rejects is not opened. The command falls back to the default
// Videos folder under the data folder, opens that, and answers "null".
TEST(OpenClipsFolder, AConfiguredFolderThatIsRefusedFallsBackToTheDefault) {
    nurvo::testing::TempDir data;
    const auto platform = service::testing::fake_platform(data);
    const std::filesystem::path configured = data / "net" / "clips";
    platform->change_script([&](auto& script) {
        script.folder_checks[configured] =
            desktop::FolderCheck::rejected("it leads to a network folder");
    });
    config::Config settings;
    settings.storage.clips_dir = configured.string();
    const auto daemon = service::testing::make_daemon(platform, settings);
    std::vector<std::filesystem::path> opened;
    FolderOpening opening;
    opening.check = [&](const std::filesystem::path& folder) {
        return check_clips_folder(*platform, folder);
    };
    opening.open = [&](const std::filesystem::path& folder) -> Result<void> {
        opened.push_back(folder);
        return {};
    };
    EXPECT_EQ(open_clips_folder(daemon->library(), opening).value_or("failed"), "null");
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{data / "Videos"});
}

}  // namespace
}  // namespace nurvo::commands
