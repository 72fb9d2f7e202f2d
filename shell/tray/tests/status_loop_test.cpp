// The tray's status thread over a manual clock: the first refresh at 2 s, its order, notices
// replaced, a failure held until a later notice, and the end at the stop flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/tray/actions.h"
#include "shell/tray/status.h"
#include "shell/tray/status_loop.h"
#include "shell/tray/tests/fake_tray.h"

namespace nurvo::tray {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeTray;
using ::testing::IsEmpty;

// Waits until the loop sleeps again (the manual clock counts the sleeps begun).
void wait_for_sleep(const service::ManualClock& clock, std::uint64_t sleeps) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(clock.sleeps_begun() >= sleeps && clock.sleepers() == 1) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(clock.sleepers(), 1);
}

struct LoopFixture : ::testing::Test {
    std::shared_ptr<service::ManualClock> clock = std::make_shared<service::ManualClock>();
    FakeTray tray{clock};
    std::thread thread;

    void start() {
        thread = std::thread([this] { status_loop(*tray.context); });
        wait_for_sleep(*clock, 1);
    }
    void TearDown() override {
        tray.service->stop = true;
        clock->run_freely();
        if (thread.joinable()) {
            thread.join();
        }
    }
};

TEST_F(LoopFixture, FirstRefreshAtTwoSecondsThenStateRecordPauseAndTooltip) {
    tray.add_icon();
    tray.service->next_status.state = "recording";
    tray.service->next_status.recording_seconds = 75.2;
    start();
    clock->advance(1999ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_THAT(tray.journal->lines(), IsEmpty());
    EXPECT_EQ(tray.service->status_calls.load(), 0);

    clock->advance(1ms);
    ASSERT_TRUE(tray.journal->wait_for(4));
    EXPECT_THAT(tray.journal->lines(),
                ElementsAre("item state=Recording full session 1:15", "item record=Stop recording",
                            "item pause=Pause replay buffer",
                            "tooltip Nurvo \u2014 Recording full session 1:15"));
    EXPECT_TRUE(tray.journal->all_on_loop());
    wait_for_sleep(*clock, 2);
    EXPECT_EQ(tray.service->status_calls.load(), 1);  // one status record per refresh
}

TEST_F(LoopFixture, ANoticeIsReplacedByTheNextRefresh) {
    tray.add_icon();
    tray.service->next_status.state = "paused";
    start();
    set_tooltip(*tray.context, "Saved a.mp4");
    clock->advance(2s);
    ASSERT_TRUE(tray.journal->wait_for(5));
    const auto lines = tray.journal->lines();
    EXPECT_EQ(lines.front(), "tooltip Nurvo \u2014 Saved a.mp4");
    EXPECT_EQ(lines.back(), "tooltip Nurvo \u2014 Paused");
}

// A failed save stays in the tooltip over the refreshes for ten seconds, and a second one until
// the recorder's state changes; the menu's texts refresh meanwhile.
TEST_F(LoopFixture, AFailedSaveStaysUntilTheStateChangesOrTenSecondsPass) {
    tray.add_icon();
    tray.service->next_status.state = "idle";
    tray.service->on_save = [](int) -> Result<ipc::ClipEntry> {
        return fail("nothing is being recorded");
    };
    const std::string failure =
        "tooltip Nurvo \u2014 Could not save a clip: nothing is being recorded";
    start();
    save_clip_thread(*tray.context);  // at 0 s
    ASSERT_TRUE(tray.journal->wait_for(1));
    std::size_t seen = 1;
    const auto refresh = [&](std::uint64_t sleeps) {
        clock->advance(2s);
        seen += 4;
        EXPECT_TRUE(tray.journal->wait_for(seen));
        wait_for_sleep(*clock, sleeps);
        return tray.journal->lines().back();
    };
    for (std::uint64_t sleeps = 2; sleeps <= 5; ++sleeps) {  // the refreshes at 2, 4, 6 and 8 s
        EXPECT_EQ(refresh(sleeps), failure) << sleeps;
    }
    EXPECT_NE(refresh(6), failure);  // 10 s

    save_clip_thread(*tray.context);
    ++seen;
    ASSERT_TRUE(tray.journal->wait_for(seen));
    EXPECT_EQ(refresh(7), failure);
    {
        const std::lock_guard lock(tray.service->mutex);
        tray.service->next_status.state = "buffering";
    }
    EXPECT_NE(refresh(8), failure);
}

// A later notice takes the failure's place for good: a save that works (by the tray, or a
// session saved), or a warning. The recorder's state stays the same throughout.
TEST(TrayStatusLoop, ANoticeAfterAFailedSaveEndsItsHold) {
    struct Case {
        std::string notice;
        std::function<void(FakeTray&)> give;
        std::size_t lines = 1;  // what giving it adds to the journal
    };
    const std::vector<Case> cases{
        {"Saved clip 2.mp4", [](FakeTray& t) { save_clip_thread(*t.context); }},
        {"Saved Nurvo Session 2026-12-14 01-02-03.mp4",
         [](FakeTray& t) {
             t.service->toggled = std::optional<ipc::ClipEntry>{
                 testing::clip("Nurvo Session 2026-12-14 01-02-03.mp4")};
             toggle_recording_thread(*t.context);
         },
         2},
        {"the video format changed, the replay buffer started over",
         [](FakeTray& t) {
             set_tooltip(*t.context, "the video format changed, the replay buffer started over");
         }},
    };
    for (const Case& row : cases) {
        auto clock = std::make_shared<service::ManualClock>();
        FakeTray tray{clock};
        tray.add_icon();
        tray.service->next_status.state = "buffering";
        const std::string status_tooltip =
            "tooltip Nurvo \u2014 " + status_of(tray.service->next_status).text;
        tray.service->on_save = [](int call) -> Result<ipc::ClipEntry> {
            if (call == 1) {
                return fail("the replay buffer is empty");
            }
            return testing::clip("clip 2.mp4");
        };
        std::thread thread([&] { status_loop(*tray.context); });
        wait_for_sleep(*clock, 1);
        std::size_t seen = 0;
        const auto refresh = [&](std::uint64_t sleeps) {
            clock->advance(2s);
            seen += 4;
            EXPECT_TRUE(tray.journal->wait_for(seen));
            wait_for_sleep(*clock, sleeps);
            return tray.journal->lines().back();
        };
        save_clip_thread(*tray.context);  // at 0 s
        ++seen;
        EXPECT_EQ(refresh(2),
                  "tooltip Nurvo \u2014 Could not save a clip: the replay buffer is empty")
            << row.notice;
        row.give(tray);  // at 2 s, well within the hold
        seen += row.lines;
        ASSERT_TRUE(tray.journal->wait_for(seen)) << row.notice;
        EXPECT_EQ(tray.journal->lines().back(), "tooltip Nurvo \u2014 " + row.notice);
        EXPECT_EQ(refresh(3), status_tooltip) << row.notice;
        EXPECT_EQ(refresh(4), status_tooltip) << row.notice;
        tray.service->stop = true;
        clock->run_freely();
        thread.join();
    }
}

TEST_F(LoopFixture, FailedChangesAndAMissingIconAreSkipped) {
    testing::FakeIcon& icon = tray.add_icon();
    icon.fail = true;
    start();
    clock->advance(2s);
    ASSERT_TRUE(tray.journal->wait_for(4));  // every change tried although each failed
    wait_for_sleep(*clock, 2);

    tray.loop.post_and_wait([this] { tray.context->icon->clear(); });
    clock->advance(2s);
    wait_for_sleep(*clock, 3);
    EXPECT_EQ(tray.service->status_calls.load(), 2);
    EXPECT_EQ(tray.journal->lines().size(), 4u);
}

TEST_F(LoopFixture, AfterTheStopFlagOnlyTheRefreshInProgressFinishes) {
    testing::FakeIcon& icon = tray.add_icon();
    icon.on_item = [this](std::string_view id) {
        if (id == "state") {
            tray.service->stop = true;  // raised in the middle of a refresh
        }
    };
    start();
    clock->advance(2s);
    ASSERT_TRUE(tray.journal->wait_for(4));
    wait_for_sleep(*clock, 2);
    clock->advance(2s);
    thread.join();  // the next wake-up sees the flag and ends
    EXPECT_EQ(tray.journal->lines().size(), 4u);
    EXPECT_EQ(tray.service->status_calls.load(), 1);
}

}  // namespace
}  // namespace nurvo::tray
