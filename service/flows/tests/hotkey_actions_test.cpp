// The hotkey actions over the fake platform: registration and its results, the action thread,
// the moment marker, the pause and its timer, the failure notice's detail.
#include "service/flows/hotkey_actions.h"
#include "service/capture/tests/recorder_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/capture/clips.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using namespace std::chrono_literals;
using nurvo::hotkeys::HotkeyAction;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::fake_platform;
using testing::make_daemon;
using testing::service_lines;

// The service's lines above DEBUG.
std::vector<std::string> info_lines(const CapturedLog& log) {
    // Level names are matched with blanks around them, as they appear between the target and the
    // text.
    std::vector<std::string> lines = service_lines(log);
    std::erase_if(
        lines, [](const std::string& line) { return line.find(" DEBUG ") != std::string::npos; });
    return lines;
}

// "save_clip Alt+F10 on" for each listed result.
std::vector<std::string> listed(Daemon& daemon) {
    // One line per result, in the order results() returns them.
    std::vector<std::string> lines;
    for (const hotkeys::HotkeyStatus& status : daemon.hotkeys().results()) {
        lines.push_back(status.action + " " + status.text + (status.registered ? " on" : " off"));
    }
    return lines;
}

// Each text goes into the configuration as given; an empty text offers no shortcut for that
// action, as the AllEmpty case shows.
config::Config hotkey_settings(std::string save, std::string toggle, std::string mark) {
    config::Config settings;
    settings.hotkeys.save_clip = std::move(save);
    settings.hotkeys.toggle_recording = std::move(toggle);
    settings.hotkeys.mark_moment = std::move(mark);
    return settings;
}

// A backend whose thread never answers, as when it cannot start or finds no display.
class SilentBackend final : public nurvo::hotkeys::HotkeyBackend {
  public:
    std::vector<nurvo::hotkeys::HotkeyResult> register_hotkeys(
        std::vector<nurvo::hotkeys::HotkeyRequest>, channel::Sender<HotkeyAction>) override {
        return {};
    }
    void stop() override {}
};

// production goes into ServiceOptions, and refusals gives the per-action texts with which the
// platform refuses a shortcut; requested is the argument text of the single register call, and
// listed and log are the expected results and lines.
struct RegisterCase {
    std::string name;
    config::Config settings;
    bool production = false;
    std::map<HotkeyAction, std::string> refusals;
    bool silent_backend = false;
    std::string requested;  // the register call's arguments
    std::vector<std::string> listed;
    std::vector<std::string> log;
};

class RegisterHotkeys : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterHotkeys, RegistersTheParsedShortcutsAndListsEveryOffered) {
    const RegisterCase& param = GetParam();
    TempDir data;
    media::testing::PlatformScript script;
    script.hotkey_refusals = param.refusals;
    // The silent backend replaces the platform's own backend, which is why its cases skip the
    // check on recorded register calls below.
    if (param.silent_backend) {
        script.make_hotkey_backend = [] { return std::make_unique<SilentBackend>(); };
    }
    auto platform = fake_platform(data, std::move(script));
    auto daemon =
        make_daemon(platform, param.settings, ServiceOptions{{}, {}, param.production, {}});
    CapturedLog& log = CapturedLog::fresh();
    daemon->hotkeys().register_all();
    EXPECT_EQ(listed(*daemon), param.listed);
    EXPECT_EQ(service_lines(log), param.log);
    if (!param.silent_backend) {
        const auto calls = platform->calls_of("HotkeyBackend::register");
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].arguments, param.requested);
    }
}

// The cases show that production leaves mark_moment out entirely, that unparsable texts are listed
// first, as typed and blanks included, with no log line, that parsed texts are normalised
// (ctrl+alt+f9 becomes Ctrl+Alt+F9), and that one refusal leaves the other shortcuts registered.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterHotkeys,
    ::testing::Values(
        RegisterCase{"Defaults",
                     {},
                     false,
                     {},
                     false,
                     "save_clip=Alt+F10, toggle_recording=Alt+F9, mark_moment=Alt+M",
                     {"save_clip Alt+F10 on", "toggle_recording Alt+F9 on", "mark_moment Alt+M on"},
                     {}},
        RegisterCase{"AllEmptyRegistersAnEmptyList",
                     hotkey_settings("", "", ""),
                     false,
                     {},
                     false,
                     "",
                     {},
                     {}},
        RegisterCase{"ProductionLeavesMarkMomentOut",
                     {},
                     true,
                     {},
                     false,
                     "save_clip=Alt+F10, toggle_recording=Alt+F9",
                     {"save_clip Alt+F10 on", "toggle_recording Alt+F9 on"},
                     {}},
        RegisterCase{
            "UnparsableTextsFirstAsTypedAndUnlogged",
            hotkey_settings("Alt+Nope", "ctrl+alt+f9", " Ctrl+"),
            false,
            {},
            false,
            "toggle_recording=Ctrl+Alt+F9",
            {"save_clip Alt+Nope off", "mark_moment  Ctrl+ off", "toggle_recording Ctrl+Alt+F9 on"},
            {}},
        RegisterCase{
            "ARefusedShortcutIsWarnedWhileTheOthersStay",
            {},
            false,
            {{HotkeyAction::toggle_recording, "Alt+F9 is already used by another app (x)"}},
            false,
            "save_clip=Alt+F10, toggle_recording=Alt+F9, mark_moment=Alt+M",
            {"save_clip Alt+F10 on", "toggle_recording Alt+F9 off", "mark_moment Alt+M on"},
            {"davive::hotkeys WARN hotkey Alt+F9 for ToggleRecording not registered: "
             "Alt+F9 is already used by another app (x)"}},
        RegisterCase{"ABackendThatNeverAnsweredListsEveryEntryAsNotRegistered",
                     hotkey_settings("Alt+F10", "", "Alt+M"),
                     false,
                     {},
                     true,
                     "",
                     {"save_clip Alt+F10 off", "mark_moment Alt+M off"},
                     {"davive::hotkeys WARN hotkey Alt+F10 for SaveClip not registered: the "
                      "hotkey service did not start",
                      "davive::hotkeys WARN hotkey Alt+M for MarkMoment not registered: the "
                      "hotkey service did not start"}}),
    [](const auto& param_info) { return param_info.param.name; });

// Registering twice must stop the first backend before the second register call, so the operations
// come out as register, stop, register.
TEST(RegisterHotkeys, StopsTheEarlierRegistrationFirst) {
    TempDir data;
    auto platform = fake_platform(data);
    auto daemon = make_daemon(platform);
    daemon->hotkeys().register_all();
    daemon->hotkeys().register_all();
    std::vector<std::string> operations;
    for (const auto& call : platform->calls()) {
        if (call.operation.starts_with("HotkeyBackend::")) {
            operations.push_back(call.operation);
        }
    }
    EXPECT_EQ(operations,
              (std::vector<std::string>{"HotkeyBackend::register", "HotkeyBackend::stop",
                                        "HotkeyBackend::register"}));
}

// Runs each body at once on the caller's thread, recording its name: notices and timers become
// synchronous.
struct InlineThreads {
    // Shared, so every starter copy records into the same list that the test reads afterwards.
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    ThreadStarter starter() const {
        return [names = names](std::string name, ThreadBody body) -> Result<std::thread> {
            // Capture's own threads (the pump) run as they would.
            if (name != "davive-save" && name != "davive-record" && name != "nurvo-overlay") {
                // Threads not named in the list, such as the pump, are started for real.
                return start_named_thread(std::move(name), std::move(body));
            }
            names->push_back(std::move(name));
            body();
            // The body has already run; an empty thread is returned so the caller still gets a
            // std::thread to hold.
            return std::thread([] {});
        };
    }
};

class MarkMoment : public ::testing::Test {
  protected:
    // The subscription is made before any action, so every MomentMarked sent during the test is
    // waiting in the receiver.
    MarkMoment() {
        platform_ = fake_platform(data_);
        daemon_ = make_daemon(platform_, {}, {}, Environment{steady_clock(), threads_.starter()});
        events_ = std::make_unique<channel::Receiver<Event>>(daemon_->subscribe());
    }

    // Puts the session into Requested with a file in the data directory; as the tests show, a mark
    // then counts as made during capture instead of being ignored.
    void recording() {
        capture::state_of(daemon_->recorder())
            .session()
            .replace(capture::session::Requested{data_ / "session.mp4"});
    }
    // Drains every pending event, and each must be a MomentMarked, so the count covers only
    // announcements made since the last call.
    std::size_t events() {
        std::size_t count = 0;
        while (auto event = events_->try_receive()) {
            EXPECT_TRUE(std::holds_alternative<event::MomentMarked>(*event));
            ++count;
        }
        return count;
    }
    std::vector<std::int64_t> markers() {
        // Copied out inside with(), so the test never holds the markers after the call returns.
        const auto kept =
            capture::state_of(daemon_->recorder()).moment_markers().with([&](auto& markers) {
                return markers.markers_us();
            });
        return {kept.begin(), kept.end()};
    }

    TempDir data_;
    InlineThreads threads_;
    std::shared_ptr<media::testing::FakePlatform> platform_;
    std::shared_ptr<Daemon> daemon_;
    std::unique_ptr<channel::Receiver<Event>> events_;
};

TEST_F(MarkMoment, WhileNothingIsCapturedOnlyLogs) {
    CapturedLog& log = CapturedLog::fresh();
    flows::mark_moment(daemon_->hotkey_rooms());
    EXPECT_EQ(service_lines(log),
              std::vector<std::string>{
                  "davive::clips INFO mark moment: nothing is being captured, ignored"});
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(events(), 0U);
    EXPECT_TRUE(platform_->notices().empty());
}

// The first mark at 5,000,000 µs is stored, announced, logged and shown; a second mark 499,999 µs
// later leaves no trace, while one at 500,000 µs is stored at 5,500,000 and announced again.
TEST_F(MarkMoment, TwiceWithinHalfASecondStoresAnnouncesAndShowsOnce) {
    recording();
    platform_->set_now_micros(5'000'000);  // an empty ring: the capture clock's now
    CapturedLog& log = CapturedLog::fresh();
    flows::mark_moment(daemon_->hotkey_rooms());
    platform_->advance_micros(499'999);
    flows::mark_moment(daemon_->hotkey_rooms());
    // With an empty ring, the marker is the capture clock's now.
    EXPECT_EQ(markers(), std::vector<std::int64_t>{5'000'000});
    EXPECT_EQ(events(), 1U);
    EXPECT_EQ(info_lines(log),
              std::vector<std::string>{"davive::clips INFO moment marked (1 kept)"});
    // No game is remembered, so the detail reads Desktop, and the corner is the default
    // top_center.
    EXPECT_EQ(platform_->notices(),
              (std::vector<overlay::OverlayNotice>{{"Moment marked", "Desktop", true, false, false,
                                                    false, config::OverlayCorner::top_center}}));
    // Only one overlay thread starts, because the mark that was dropped showed nothing.
    EXPECT_EQ(threads_.names->size(), 1U);
    EXPECT_EQ(threads_.names->front(), "nurvo-overlay");

    platform_->advance_micros(1);
    flows::mark_moment(daemon_->hotkey_rooms());
    EXPECT_EQ(markers(), (std::vector<std::int64_t>{5'000'000, 5'500'000}));
    EXPECT_EQ(events(), 1U);
}

// The newest packet sits at 7,000,000 with 16,000 in its next field, and the marker lands at
// 7,016,000; the detail is the remembered game's name and the corner follows the settings.
TEST_F(MarkMoment, TakesTheRingsNewestTimeAndTheGamesNameAndNeverASound) {
    recording();
    capture::state_of(daemon_->recorder()).replay_ring().with([&](auto& ring) {
        ring.push(MediaPacket{SharedBytes::copy_of(std::vector<std::uint8_t>(4, 1)), 7'000'000,
                              7'000'000, 16'000, PacketKind::video, 0, true});
    });
    records::DetectedGame game;
    game.name = "Portal 2";
    daemon_->games().remember(game, 0);
    auto settings = daemon_->settings();
    settings.overlay.sound = true;
    settings.overlay.corner = config::OverlayCorner::bottom_right;
    daemon_->settings_in_force().put(settings);
    flows::mark_moment(daemon_->hotkey_rooms());
    EXPECT_EQ(markers(), std::vector<std::int64_t>{7'016'000});
    // The second flag, which the save-failure cases tie to the sound setting, stays false here
    // even though the settings turn sound on.
    EXPECT_EQ(platform_->notices(),
              (std::vector<overlay::OverlayNotice>{{"Moment marked", "Portal 2", true, false, false,
                                                    false, config::OverlayCorner::bottom_right}}));
}

// Turning the overlay off removes only the notice and its thread; the marker and the event remain.
TEST_F(MarkMoment, WithTheOverlayOffStoresAndAnnouncesWithoutANotice) {
    recording();
    auto settings = daemon_->settings();
    settings.overlay.enabled = false;
    daemon_->settings_in_force().put(settings);
    flows::mark_moment(daemon_->hotkey_rooms());
    EXPECT_EQ(markers().size(), 1U);
    EXPECT_EQ(events(), 1U);
    EXPECT_TRUE(platform_->notices().empty());
    EXPECT_TRUE(threads_.names->empty());
}

TEST(ActionLoop, LogsEachPressByItsNameAndEndsWithTheChannel) {
    TempDir data;
    auto platform = fake_platform(data);
    auto actions = channel::unbounded<HotkeyAction>();
    channel::Sender<HotkeyAction>& sender = actions.sender;
    // Built from DaemonSetup directly so that the hotkey channel's sender is the one the daemon
    // hands on, and each press reaches this test's receiver.
    auto daemon = std::make_shared<Daemon>([&] {
        config::Config settings;
        nurvo::games::GameDbFile db = nurvo::games::carried_db();
        nurvo::games::GameTable table = nurvo::games::build_table(db, {}, {});
        return DaemonSetup{
            platform, {},    data / "config.toml", settings, std::move(db), std::move(table),
            {},       sender};
    }());
    // Once the local sender is gone, only the daemon holds senders, so the channel can close when
    // the daemon goes.
    sender.reset();
    daemon->hotkeys().register_all();
    CapturedLog& log = CapturedLog::fresh();
    // The loop holds the rooms only weakly, so it does not keep the daemon's part alive after the
    // reset below.
    std::thread loop([weak = std::weak_ptr<const flows::HotkeyRooms>(hotkey_rooms(daemon)),
                      receiver = std::move(actions.receiver)]() mutable {
        flows::action_loop(std::move(weak), std::move(receiver));
    });
    ASSERT_TRUE(platform->press_hotkey(HotkeyAction::mark_moment));
    const std::vector<std::string> expected = {
        "davive::hotkeys INFO hotkey: MarkMoment",
        "davive::clips INFO mark moment: nothing is being captured, ignored"};
    // Polls for up to 5 s, as the press is handled on the loop's thread.
    for (int i = 0; i < 500 && service_lines(log) != expected; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(service_lines(log), expected);
    // The Daemon goes, and with it the last senders: the loop ends.
    daemon.reset();
    loop.join();
}

// Pause timers run on threads of their own and sleep on a manual clock; each counts its end.
class PauseHotkeys : public ::testing::Test {
  protected:
    PauseHotkeys() {
        platform_ = fake_platform(data_);
        // Each body is wrapped so that ended counts threads whose body has returned, which lets a
        // test wait until a pause timer has finished.
        ThreadStarter starter = [ended = ended_](std::string name, ThreadBody body) {
            return start_named_thread(std::move(name), [ended, body = std::move(body)] {
                body();
                ended->fetch_add(1);
            });
        };
        daemon_ = make_daemon(platform_, {}, {}, Environment{clock_, std::move(starter)});
        // So each test starts with exactly one register call.
        daemon_->hotkeys().register_all();
    }
    // The manual clock runs freely from here, so a timer still sleeping on it can wake and finish.
    ~PauseHotkeys() override { clock_->run_freely(); }

    std::size_t registrations() { return platform_->calls_of("HotkeyBackend::register").size(); }
    void wait_for_sleepers(int count) {
        for (int i = 0; i < 500 && clock_->sleepers() != count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(clock_->sleepers(), count);
    }
    void wait_for_ended(int count) {
        for (int i = 0; i < 500 && ended_->load() != count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(ended_->load(), count);
    }

    TempDir data_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<media::testing::FakePlatform> platform_;
    std::shared_ptr<Daemon> daemon_;
};

// Pausing stops the backend and starts a 30 s timer; resuming at 29 s registers again, and when
// the timer ends at 30 s it adds no registration; the two pause calls leave the generation at 2.
TEST_F(PauseHotkeys, AnsweredWithin30SecondsTheTimerDoesNothing) {
    CapturedLog& log = CapturedLog::fresh();
    flows::pause(hotkey_rooms(daemon_), true);
    EXPECT_EQ(platform_->calls().back().operation, "HotkeyBackend::stop");
    wait_for_sleepers(1);
    clock_->advance(29s);
    flows::pause(hotkey_rooms(daemon_), false);
    EXPECT_EQ(registrations(), 2U);
    clock_->advance(1s);
    wait_for_ended(1);
    EXPECT_EQ(registrations(), 2U);
    EXPECT_EQ(daemon_->hotkeys().pause_generation(), 2U);
    EXPECT_EQ(service_lines(log),
              (std::vector<std::string>{
                  "davive::hotkeys INFO hotkeys: off while a new shortcut is picked",
                  "davive::hotkeys INFO hotkeys: back on"}));
}

// At 29,999,999 µs nothing has happened yet; one more microsecond ends the timer, which registers
// again and logs that the hotkeys came back on their own.
TEST_F(PauseHotkeys, UnansweredTheHotkeysComeBackAfter30Seconds) {
    CapturedLog& log = CapturedLog::fresh();
    flows::pause(hotkey_rooms(daemon_), true);
    wait_for_sleepers(1);
    clock_->advance(29'999'999us);
    EXPECT_EQ(registrations(), 1U);
    clock_->advance(1us);
    wait_for_ended(1);
    EXPECT_EQ(registrations(), 2U);
    EXPECT_EQ(service_lines(log).back(),
              "davive::hotkeys INFO hotkeys: back on by themselves (no answer from Settings)");
}

// The first timer starts at 0 s and ends at 30 s, the second starts at 10 s and ends at 40 s; only
// the second registers again, since the first finds a newer pause.
TEST_F(PauseHotkeys, PausedTwiceOnlyTheSecondTimerResumes) {
    flows::pause(hotkey_rooms(daemon_), true);
    wait_for_sleepers(1);
    clock_->advance(10s);
    flows::pause(hotkey_rooms(daemon_), true);
    wait_for_sleepers(2);
    clock_->advance(20s);  // the first timer ends, finding a newer pause
    wait_for_ended(1);
    EXPECT_EQ(registrations(), 1U);
    clock_->advance(10s);
    wait_for_ended(2);
    EXPECT_EQ(registrations(), 2U);
}

struct DetailCase {
    std::string text;
    std::string detail;
};

class FailureDetail : public ::testing::TestWithParam<DetailCase> {};

TEST_P(FailureDetail, ShortensTheFailureText) {
    EXPECT_EQ(flows::failure_detail(GetParam().text), GetParam().detail);
}

// Cases show the text cut at the earliest of an opening bracket, a colon or the comma of ", so",
// blanks trimmed (no-break and ideographic ones included), and the first letter capitalised,
// non-Latin ones too; a text left empty gives "See the log for details".
INSTANTIATE_TEST_SUITE_P(
    Table, FailureDetail,
    ::testing::Values(
        DetailCase{"the replay buffer is off", "The replay buffer is off"},
        DetailCase{"nothing to save yet: the buffer is still filling", "Nothing to save yet"},
        DetailCase{"could not write the clip, so it was removed", "Could not write the clip"},
        DetailCase{"disk full (os error 28)", "Disk full"},
        DetailCase{"a (b): c, so d", "A"},  // the earliest marker cuts
        // 35 characters: 33 kept, the blank at their end dropped, then the ellipsis.
        DetailCase{"abcdefghij abcdefghij abcdefghij ab", "Abcdefghij abcdefghij abcdefghij…"},
        DetailCase{"abcdefghij abcdefghij abcdefghij a", "Abcdefghij abcdefghij abcdefghij a"},
        DetailCase{": no text before the colon", "See the log for details"},
        DetailCase{"\u00a0\u3000 ", "See the log for details"},
        DetailCase{"\u3000lost\u00a0: x", "Lost"},
        // Counted in characters, not bytes: 34 Cyrillic letters and blanks stay whole.
        DetailCase{"ошибка записи файла на диск номера", "Ошибка записи файла на диск номера"},
        DetailCase{"ошибка записи файла на диск номер два", "Ошибка записи файла на диск номер…"},
        DetailCase{"échec", "Échec"}, DetailCase{"ÿ", "Ÿ"}, DetailCase{"ł", "Ł"},
        DetailCase{"ωμέγα", "Ωμέγα"}, DetailCase{"ά", "Ά"}, DetailCase{"7 errors", "7 errors"}));

// game decides the warned text: with no game it is idle_text, shown as "No game is running", and
// with a game it is "the replay buffer is off".
struct SaveFailureCase {
    std::string name;
    bool overlay = true;
    bool sound = true;
    bool game = false;
    std::string warned;
    std::vector<overlay::OverlayNotice> notices;
};

class SaveKeyFailure : public ::testing::TestWithParam<SaveFailureCase> {};

TEST_P(SaveKeyFailure, IsWarnedAndShownAsTheOverlaySettingsSay) {
    const SaveFailureCase& param = GetParam();
    TempDir data;
    auto platform = fake_platform(data);
    config::Config settings;
    settings.overlay.enabled = param.overlay;
    settings.overlay.sound = param.sound;
    settings.overlay.corner = config::OverlayCorner::bottom_left;
    InlineThreads threads;
    auto daemon =
        make_daemon(platform, settings, {}, Environment{steady_clock(), threads.starter()});
    if (param.game) {
        records::DetectedGame game;
        game.name = "Portal 2";
        daemon->games().remember(game, 0);
    }
    CapturedLog& log = CapturedLog::fresh();
    // The inline starter runs the overlay thread at once, so the notices can be checked right
    // after the call.
    flows::save_clip_action(daemon->hotkey_rooms());
    EXPECT_EQ(info_lines(log),
              std::vector<std::string>{"davive::hotkeys WARN save clip hotkey: " + param.warned});
    EXPECT_EQ(platform->notices(), param.notices);
}

// In the notices, the first flag follows overlay.enabled and the second follows overlay.sound;
// with both off there is no notice at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveKeyFailure,
    ::testing::Values(SaveFailureCase{"CardAndSound",
                                      true,
                                      true,
                                      false,
                                      std::string(capture::clips::idle_text),
                                      {{"Couldn't save the clip", "No game is running", true, true,
                                        false, true, config::OverlayCorner::bottom_left}}},
                      SaveFailureCase{"CardOnly",
                                      true,
                                      false,
                                      true,
                                      "the replay buffer is off",
                                      {{"Couldn't save the clip", "The replay buffer is off", true,
                                        false, false, true, config::OverlayCorner::bottom_left}}},
                      SaveFailureCase{"SoundOnly",
                                      false,
                                      true,
                                      true,
                                      "the replay buffer is off",
                                      {{"Couldn't save the clip", "The replay buffer is off", false,
                                        true, false, true, config::OverlayCorner::bottom_left}}},
                      SaveFailureCase{
                          "Neither", false, false, true, "the replay buffer is off", {}}),
    [](const auto& param_info) { return param_info.param.name; });

// A paused buffer changes the warned text to paused_text and the detail to "The replay buffer is
// paused".
TEST(SaveKey, WhilePausedTheCardAndTheLogNameThePause) {
    TempDir data;
    auto platform = fake_platform(data);
    config::Config settings;
    settings.overlay.corner = config::OverlayCorner::bottom_left;
    InlineThreads threads;
    auto daemon =
        make_daemon(platform, settings, {}, Environment{steady_clock(), threads.starter()});
    daemon->recorder().pause_buffer();
    CapturedLog& log = CapturedLog::fresh();
    flows::save_clip_action(daemon->hotkey_rooms());
    EXPECT_EQ(info_lines(log), std::vector<std::string>{"davive::hotkeys WARN save clip hotkey: " +
                                                        capture::clips::paused_text()});
    EXPECT_EQ(platform->notices(),
              (std::vector<overlay::OverlayNotice>{
                  {"Couldn't save the clip", "The replay buffer is paused", true, true, false, true,
                   config::OverlayCorner::bottom_left}}));
}

TEST(RecordKey, AFailureIsWarnedOnly) {
    TempDir data;
    media::testing::PlatformScript script;
    // The scripted video source error makes the recording fail at its start.
    script.create_video_source_error = "the screen went away";
    auto platform = fake_platform(data, std::move(script));
    InlineThreads threads;
    auto daemon = make_daemon(platform, {}, {}, Environment{steady_clock(), threads.starter()});
    CapturedLog& log = CapturedLog::fresh();
    flows::record_action(daemon->hotkey_rooms());
    std::vector<std::string> warned;
    for (const std::string& line : service_lines(log)) {
        if (line.starts_with("davive::hotkeys ")) {
            warned.push_back(line);
        }
    }
    // Only the hotkey line is counted; the recorder may log its own lines about the same failure.
    ASSERT_EQ(warned.size(), 1U);
    EXPECT_TRUE(warned[0].starts_with("davive::hotkeys WARN record hotkey: ")) << warned[0];
    EXPECT_NE(warned[0].find("the screen went away"), std::string::npos) << warned[0];
    // A failed record key shows no card, unlike a failed save key.
    EXPECT_TRUE(platform->notices().empty());
}

TEST(ActionLoop, TheSaveAndRecordKeysRunOnThreadsOfTheirOwn) {
    TempDir data;
    media::testing::PlatformScript script;
    script.create_video_source_error = "the screen went away";
    auto platform = fake_platform(data, std::move(script));
    InlineThreads threads;
    auto daemon = make_daemon(platform, {}, {}, Environment{steady_clock(), threads.starter()});
    auto actions = channel::unbounded<HotkeyAction>();
    // Both presses are queued and the sender dropped before the loop starts, so action_loop takes
    // both and then returns on the caller's thread.
    ASSERT_EQ(actions.sender.try_send(HotkeyAction::save_clip), channel::SendStatus::sent);
    ASSERT_EQ(actions.sender.try_send(HotkeyAction::toggle_recording), channel::SendStatus::sent);
    actions.sender.reset();
    CapturedLog& log = CapturedLog::fresh();
    flows::action_loop(hotkey_rooms(daemon), std::move(actions.receiver));  // ends with the channel
    std::vector<std::string> lines;
    for (const std::string& line : service_lines(log)) {
        if (line.starts_with("davive::hotkeys ")) {
            // A warning's text is the save's or the recording's; only its start is ours.
            const bool warning = line.find(" WARN ") != std::string::npos;
            lines.push_back(warning ? line.substr(0, line.find(": ")) : line);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"davive::hotkeys INFO hotkey: SaveClip",
                                               "davive::hotkeys WARN save clip hotkey",
                                               "davive::hotkeys INFO hotkey: ToggleRecording",
                                               "davive::hotkeys WARN record hotkey"}));
    // The save runs on davive-save and shows its failure through nurvo-overlay, while the record
    // key runs on davive-record and shows nothing.
    EXPECT_EQ(*threads.names,
              (std::vector<std::string>{"davive-save", "nurvo-overlay", "davive-record"}));
}

}  // namespace
}  // namespace nurvo::service
