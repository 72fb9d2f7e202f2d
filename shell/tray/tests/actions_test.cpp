// The tray's menu and icon handlers, its action threads and the tooltip notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shell/tray/actions.h"
#include "shell/tray/tests/fake_tray.h"
#include "shell/tray/tray.h"

namespace nurvo::tray {
namespace {

using testing::clip;
using ::testing::ElementsAre;
using testing::FakeTray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Runs the menu handler on the loop thread, as the icon does.
void choose(FakeTray& tray, std::string_view id) {
    // post_and_wait returns after the handler has run, so direct actions have journaled when
    // choose returns; actions started on their own threads may still be running.
    tray.loop.post_and_wait([&tray, id] { on_menu_event(tray.context, id); });
}

// Open, folder and quit act inside the handler itself, so their lines appear in click order
// without waiting, each added on the loop thread.
TEST(TrayMenuHandler, OpenQuitAndFolderRunOnTheLoopThread) {
    FakeTray tray;
    choose(tray, "open");
    choose(tray, "folder");
    choose(tray, "quit");
    EXPECT_THAT(tray.journal->lines(),
                ElementsAre("open window", "open folder /home/player/Videos/Nurvo", "exit 0"));
    EXPECT_TRUE(tray.journal->all_on_loop());
}

TEST(TrayMenuHandler, AFolderThatCannotBeOpenedGivesNoNotice) {
    FakeTray tray;
    tray.add_icon();
    // A failed open_folder result: only the attempt's line is expected, with no tooltip.
    tray.folder_result = fail("explorer is missing");
    choose(tray, "folder");
    choose(tray, "state");  // a second pass over the loop: nothing was posted meanwhile
    EXPECT_THAT(tray.journal->lines(), ElementsAre("open folder /home/player/Videos/Nurvo"));
}

TEST(TrayMenuHandler, OtherIdsDoNothing) {
    FakeTray tray;
    tray.add_icon();
    // Ids match exactly: a trailing space, another case or an unknown name each fall through to no
    // action and no save call.
    for (std::string_view id : {"state", "", "Save", "quit ", "QUIT", "separator", "nurvo"}) {
        choose(tray, id);
    }
    EXPECT_THAT(tray.journal->lines(), IsEmpty());
    EXPECT_EQ(tray.service->save_calls.load(), 0);
}

TEST(TrayMenuHandler, SaveSetsTheSavedOrTheFailureNotice) {
    FakeTray tray;
    tray.add_icon();
    // Calls are numbered from 1: the first succeeds and the second fails, so the two notices show
    // both tooltip forms.
    tray.service->on_save = [](int call) -> Result<ipc::ClipEntry> {
        if (call == 1) {
            return clip("Nurvo 2026-12-14 01-02-03 Counter-Strike 2.mp4");
        }
        return fail("the replay buffer is empty");
    };
    choose(tray, "save");
    // The save runs off the loop thread, so the test waits for its tooltip before clicking again;
    // this keeps the two notices in order.
    ASSERT_TRUE(tray.journal->wait_for(1));
    choose(tray, "save");
    ASSERT_TRUE(tray.journal->wait_for(2));
    EXPECT_THAT(
        tray.journal->lines(),
        ElementsAre("tooltip Nurvo \u2014 Saved Nurvo 2026-12-14 01-02-03 Counter-Strike 2.mp4",
                    "tooltip Nurvo \u2014 Could not save a clip: the replay buffer is empty"));
    // Only tooltip lines are in the journal here, so this shows the notices were set on the loop
    // thread though the saves ran elsewhere.
    EXPECT_TRUE(tray.journal->all_on_loop());
}

TEST(TrayMenuHandler, TwoQuickSavesRunOnTwoThreadsWithANoticeEach) {
    FakeTray tray;
    tray.add_icon();
    // Each save waits until both are in the service at once: only two threads get there.
    std::mutex mutex;
    std::condition_variable both;
    int inside = 0;
    tray.service->on_save = [&](int call) -> Result<ipc::ClipEntry> {
        std::unique_lock lock(mutex);
        ++inside;
        both.notify_all();
        // Were the saves run one after the other, the first would time out after 5 s and fail, and
        // its notice would not match the expected lines.
        if (!both.wait_for(lock, std::chrono::seconds(5), [&] { return inside == 2; })) {
            return fail("only one save ran at a time");
        }
        return clip("clip " + std::to_string(call) + ".mp4");
    };
    choose(tray, "save");
    choose(tray, "save");
    ASSERT_TRUE(tray.journal->wait_for(2));
    // Unordered, as the two threads may finish in either order.
    EXPECT_THAT(tray.journal->lines(),
                UnorderedElementsAre("tooltip Nurvo \u2014 Saved clip 1.mp4",
                                     "tooltip Nurvo \u2014 Saved clip 2.mp4"));
}

TEST(TrayMenuHandler, RecordNoticesOnlyAFailureOrASavedSession) {
    struct Case {
        Result<std::optional<ipc::ClipEntry>> toggled;
        std::vector<std::string> lines;
    };
    // Three outcomes: nothing saved gives only the service's line, a failure the "Recording:"
    // notice and a saved session the "Saved" notice.
    const std::vector<Case> cases{
        {std::optional<ipc::ClipEntry>{}, {"toggle recording"}},
        {fail("no encoder works on this system"),
         {"toggle recording", "tooltip Nurvo \u2014 Recording: no encoder works on this system"}},
        {std::optional<ipc::ClipEntry>{clip("Nurvo Session 2026-12-14 01-02-03.mp4")},
         {"toggle recording", "tooltip Nurvo \u2014 Saved Nurvo Session 2026-12-14 01-02-03.mp4"}},
    };
    for (const Case& row : cases) {
        FakeTray tray;
        tray.add_icon();
        tray.service->toggled = row.toggled;
        choose(tray, "record");
        ASSERT_TRUE(tray.journal->wait_for(row.lines.size()));
        // A second pass for a notice that should not come: the action's thread has ended
        // once its tooltip (or none) is set, so wait for it through one more click.
        choose(tray, "record");
        ASSERT_TRUE(tray.journal->wait_for(2 * row.lines.size()));
        auto lines = tray.journal->lines();
        // The first click's lines must equal the row exactly, and twice as many lines in all shows
        // no extra notice arrived.
        EXPECT_EQ(std::vector(lines.begin(), lines.begin() + static_cast<long>(row.lines.size())),
                  row.lines);
        EXPECT_EQ(lines.size(), 2 * row.lines.size());
    }
}

TEST(TrayMenuHandler, PauseFromPausedResumesAutomaticElsePauses) {
    // The scripted state word decides: only "paused" resumes automatic mode, and every other state
    // pauses the buffer.
    const std::pair<std::string, std::string> cases[] = {
        {"paused", "resume auto"},
        {"buffering", "pause buffer"},
        {"recording", "pause buffer"},
        {"idle", "pause buffer"},
    };
    for (const auto& [state, action] : cases) {
        FakeTray tray;
        tray.add_icon();
        tray.service->next_status.state = state;
        choose(tray, "pause");
        // The action runs off the loop thread, so the test waits for the service's own line.
        ASSERT_TRUE(tray.journal->wait_for(1));
        EXPECT_THAT(tray.journal->lines(), ElementsAre(action)) << state;
    }
}

TEST(TrayIconHandler, OnlyALeftButtonReleaseOpensTheWindow) {
    struct Case {
        IconEvent event;
        bool opens;
    };
    using enum IconEventKind;
    // Only the first row, a plain click's left-button release, opens the window; other buttons, a
    // press, a double click and pointer movement are ignored.
    const Case cases[] = {
        {{click, MouseButton::left, ButtonState::up}, true},
        {{click, MouseButton::left, ButtonState::down}, false},
        {{click, MouseButton::right, ButtonState::up}, false},
        {{click, MouseButton::right, ButtonState::down}, false},
        {{click, MouseButton::middle, ButtonState::up}, false},
        {{double_click, MouseButton::left, ButtonState::up}, false},
        {{enter, MouseButton::left, ButtonState::up}, false},
        {{move, MouseButton::left, ButtonState::up}, false},
        {{leave, MouseButton::left, ButtonState::up}, false},
    };
    for (const Case& row : cases) {
        FakeTray tray;
        // No icon is added: opening the window does not need one.
        tray.loop.post_and_wait([&] { on_icon_event(*tray.context, row.event); });
        EXPECT_EQ(tray.journal->lines().size(), row.opens ? 1u : 0u)
            << static_cast<int>(row.event.kind) << " " << static_cast<int>(row.event.button) << " "
            << static_cast<int>(row.event.state);
    }
}

TEST(TrayTooltip, ProductNameDashTextElseNothingWithoutAnIcon) {
    FakeTray tray;
    set_tooltip(*tray.context, "Saved a.mp4");  // no icon yet: skipped silently
    EXPECT_THAT(tray.journal->lines(), IsEmpty());
    testing::FakeIcon& icon = tray.add_icon();
    icon.fail = true;  // a failing change is ignored
    // The tooltip is the context's product name, an em dash, then the text.
    tray.context->product = "Nurvo Dev";
    set_tooltip(*tray.context, "Saved a.mp4");
    EXPECT_THAT(tray.journal->lines(), ElementsAre("tooltip Nurvo Dev \u2014 Saved a.mp4"));
    EXPECT_TRUE(tray.journal->all_on_loop());
}

// The icon a builder was asked for, and a Tray that owns it.
TEST(TrayStart, BuildsTheIconFromTheFirstStatusThenStartsTheStatusThread) {
    FakeTray tray;
    tray.service->next_status.state = "paused";
    IconSpec seen;
    std::vector<std::string> threads;
    // The starter records the name and runs an empty body, so no status loop adds lines to the
    // journal.
    tray.context->start_thread = [&threads](std::string name, service::ThreadBody) {
        threads.push_back(name);
        return service::start_named_thread(std::move(name), [] {});  // no loop in this test
    };
    std::unique_ptr<Tray> started;
    // start_with runs on the loop thread, where the icon builder is meant to be called.
    tray.loop.post_and_wait([&] {
        auto result =
            start_with(*tray.context, [&](IconSpec spec) -> Result<std::unique_ptr<TrayIcon>> {
                seen = std::move(spec);
                return std::make_unique<testing::FakeIcon>(tray.journal, tray.loop);
            });
        ASSERT_TRUE(result) << result.error().message;
        started = std::move(*result);
    });
    EXPECT_EQ(seen.id, "nurvo");
    EXPECT_EQ(seen.tooltip, "Nurvo");
    EXPECT_FALSE(seen.menu_on_left_click);
    // The menu comes from the first status: "paused" gives the "Paused" line and the resume label.
    EXPECT_EQ(seen.menu, menu_entries(TrayStatus{"Paused", record_label, resume_label}, "Nurvo"));
    EXPECT_EQ(seen.png.size(), icon_png().size());
    EXPECT_THAT(threads, ElementsAre("nurvo-tray"));

    // The icon's handlers reach the menu handler and the icon handler.
    tray.loop.post_and_wait([&] {
        seen.on_menu("quit");
        seen.on_icon(IconEvent{IconEventKind::click, MouseButton::left, ButtonState::up});
    });
    // The expected lines show the icon's handlers reaching quit and open-window, and the Tray's
    // set_tooltip reaching the built icon with the product prefix.
    started->set_tooltip("Saved b.mp4");
    EXPECT_THAT(tray.journal->lines(),
                ElementsAre("exit 0", "open window", "tooltip Nurvo \u2014 Saved b.mp4"));
    // The Tray is destroyed on the loop thread, where its icon was built.
    tray.loop.post_and_wait([&] { started.reset(); });
}

TEST(TrayStart, AnIconOrThreadFailureIsTheError) {
    FakeTray tray;
    tray.loop.post_and_wait([&] {
        // A builder's error comes back unchanged.
        auto no_icon = start_with(*tray.context, [](IconSpec) -> Result<std::unique_ptr<TrayIcon>> {
            return fail("no system tray");
        });
        ASSERT_FALSE(no_icon);
        EXPECT_EQ(no_icon.error().message, "no system tray");

        // A copy, so only this start sees the failing thread starter.
        TrayContext no_threads = *tray.context;
        no_threads.start_thread = [](std::string, service::ThreadBody) -> Result<std::thread> {
            return fail("Resource temporarily unavailable");
        };
        auto no_thread = start_with(no_threads, [&](IconSpec) -> Result<std::unique_ptr<TrayIcon>> {
            return std::make_unique<testing::FakeIcon>(tray.journal, tray.loop);
        });
        ASSERT_FALSE(no_thread);
        // A thread-start failure comes back with a prefix naming the status thread.
        EXPECT_EQ(no_thread.error().message,
                  "the tray status thread could not start: Resource temporarily unavailable");
    });
}

}  // namespace
}  // namespace nurvo::tray
