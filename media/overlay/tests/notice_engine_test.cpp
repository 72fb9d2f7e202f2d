/*
 * Drives run_notice end to end against ScriptedDesktop on a manual clock, then checks the shared
 * journal, the frames applied, the log and the current-notice cell. The cases cover sound only, a
 * card withheld when the app's own window is in front, and the balloon used for exclusive
 * fullscreen and for any card error. They also cover full card runs at two scales, and a newer
 * notice started inside the first card's first wait, which must close the older card. Window ids
 * come from the shared world, starting at 101, so two desktops get distinct ids.
 */
#include "media/overlay/notice_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/testing/captured_log.h"
#include "media/overlay/current_notice.h"
#include "media/overlay/testing/scripted_desktop.h"

namespace nurvo::overlay {
namespace {

using ::testing::ElementsAre;
using testing::ScriptedDesktop;
using testing::ScriptedWorld;

// The system's own notification, which stands in for the card.
#if defined(_WIN32)
const std::string balloon = "a Windows notification";
#else
const std::string balloon = "a desktop notification";
#endif

OverlayNotice saved_notice() {
    OverlayNotice notice;
    notice.title = "Clip saved";
    notice.detail = "Desktop · 1:00";
    return notice;
}

// Gathers the messages of one level and, as a side check, asserts that every record at that level
// comes from the overlay log target.
std::vector<std::string> messages(const nurvo::testing::CapturedLog& captured, log::Level level) {
    std::vector<std::string> out;
    for (const auto& record : captured.records()) {
        if (record.level == level) {
            EXPECT_EQ(record.target, "nurvo_media::win::overlay");
            out.push_back(record.message);
        }
    }
    return out;
}

TEST(NoticeEngine, SoundOnlyReturnsAtOnce) {
    ScriptedWorld world;
    ScriptedDesktop desktop(world);
    OverlayNotice notice = saved_notice();
    notice.visible = false;
    // With the card hidden only the sound plays, and the clock stays at its starting 1000 ms
    // because nothing waited.
    run_notice(notice, desktop, world.clock);
    EXPECT_THAT(world.journal, ElementsAre("A sound saved"));
    EXPECT_EQ(world.clock.now, 1000.0);

    notice.sound = false;
    world.journal.clear();
    run_notice(notice, desktop, world.clock);
    // With neither sound nor card, nothing at all is journaled.
    EXPECT_TRUE(world.journal.empty());
}

TEST(NoticeEngine, OwnWindowInFrontGivesNoCardUnlessForcedOrFailure) {
    struct Case {
        bool forced;
        bool failure;
        bool card;
    };
    for (const Case& c :
         {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        ScriptedWorld world;
        ScriptedDesktop desktop(world);
        desktop.own_in_front = true;
        OverlayNotice notice = saved_notice();
        notice.forced = c.forced;
        notice.failure = c.failure;
        run_notice(notice, desktop, world.clock);
        ASSERT_FALSE(world.journal.empty());
        // The sound comes first in every case, and its kind follows failure, not forced.
        EXPECT_EQ(world.journal.front(), c.failure ? "A sound failure" : "A sound saved");
        // Any journal entry after the sound means a card was created.
        EXPECT_EQ(world.journal.size() > 1, c.card) << c.forced << c.failure;
    }
}

TEST(NoticeEngine, ExclusiveFullscreenShowsTheBalloonForSixSeconds) {
    auto& captured = nurvo::testing::CapturedLog::fresh();
    ScriptedWorld world;
    ScriptedDesktop desktop(world);
    desktop.exclusive = true;
    run_notice(saved_notice(), desktop, world.clock);
    EXPECT_THAT(world.journal,
                ElementsAre("A sound saved", "A balloon Clip saved | Desktop · 1:00"));
    // The balloon waits 6000 ms, taking the manual clock from 1000 to 7000.
    EXPECT_EQ(world.clock.now, 7000.0);
    EXPECT_THAT(messages(captured, log::Level::info),
                ElementsAre("overlay: exclusive fullscreen game, using " + balloon));
}

TEST(NoticeEngine, TopCenterCardSlidesInHoldsAndLeaves) {
    auto& captured = nurvo::testing::CapturedLog::fresh();
    ScriptedWorld world;
    ScriptedDesktop desktop(world);
    run_notice(saved_notice(), desktop, world.clock);
    EXPECT_THAT(world.journal,
                ElementsAre("A sound saved", "A create 101 336x96 at 792,-54 alpha 0", "A show 101",
                            "A gone 101"));
    // The last picture is BGRA, four bytes per pixel of the 336×96 window.
    EXPECT_EQ(desktop.last_picture.size(), 336u * 96u * 4u);
    ASSERT_FALSE(desktop.frames.empty());
    // The ticks come every 15 ms: 16 while entering, 14 while leaving.
    ASSERT_EQ(desktop.frames.size(), 16u + 14u);
    EXPECT_EQ(desktop.frames[0], (NoticeFrame{792, -44, 45}));
    EXPECT_EQ(desktop.frames[15], (NoticeFrame{792, 4, 255}));
    EXPECT_EQ(desktop.frame_times[15] - desktop.frame_times[0], 225.0);
    // The gap across the hold is 3015 ms: the 3000 ms hold plus one 15 ms tick before the first
    // leaving frame.
    EXPECT_EQ(desktop.frame_times[16] - desktop.frame_times[15], 3015.0);
    // Leaving ends where the first frame was placed, 54 px above the top and fully transparent.
    EXPECT_EQ(desktop.frames.back(), (NoticeFrame{792, -54, 0}));
    EXPECT_EQ(world.clock.now - 1000.0, 240.0 + 3000.0 + 210.0);
    EXPECT_FALSE(current_notice::get());
    // The log gives the resting window position, not the first frame. It reports 0.0 ms of drawing
    // because the manual clock moves only while the card waits.
    EXPECT_THAT(messages(captured, log::Level::info),
                ElementsAre("overlay: \"Clip saved\" · Desktop · 1:00 at 792,4 (336×96, 1.00x), "
                            "drawn in 0.0 ms"));
    // The title and then the detail are rasterized, once each.
    EXPECT_THAT(desktop.glyph_source.texts, ElementsAre("Clip saved", "Desktop · 1:00"));
}

TEST(NoticeEngine, BottomRightAtOneAndAHalf) {
    auto& captured = nurvo::testing::CapturedLog::fresh();
    ScriptedWorld world;
    ScriptedDesktop desktop(world);
    desktop.screen_facts = NoticeScreen{video::ScreenRect{0, 0, 2880, 1560}, 144};
    OverlayNotice notice = saved_notice();
    notice.corner = config::OverlayCorner::bottom_right;
    run_notice(notice, desktop, world.clock);
    // Card at (2880 − 450 − 33, 1560 − 90 − 33); window 27 px up and left; entering from 87 below.
    EXPECT_EQ(world.journal.at(1), "A create 101 504x144 at 2370,1497 alpha 0");
    // The resting frame is the create position minus the 87 px slide: 1497 − 87 = 1410.
    EXPECT_EQ(desktop.frames.at(15), (NoticeFrame{2370, 1410, 255}));
    EXPECT_THAT(messages(captured, log::Level::info).at(0),
                ::testing::HasSubstr("at 2370,1410 (504×144, 1.50x)"));
}

TEST(NoticeEngine, AnyErrorOfTheCardFallsBackToTheBalloon) {
    struct Case {
        bool text_fails;
        std::string error;
    };
    // The first case makes the glyph rasterizer fail and the others make window creation fail.
    // Each ends in the same balloon and one warning carrying the error text.
    for (const Case& c : {Case{true, "CreateDIBSection: Not enough memory (0x8007000E)"},
                          Case{false, "CreateWindowExW: Invalid window class (0x80070582)"},
                          Case{false, "CreateDIBSection: Not enough memory (0x8007000E)"},
                          Case{false, "UpdateLayeredWindow: Invalid parameter (0x80070057)"}}) {
        auto& captured = nurvo::testing::CapturedLog::fresh();
        ScriptedWorld world;
        ScriptedDesktop desktop(world);
        OverlayNotice notice = saved_notice();
        notice.failure = true;
        notice.title = "Couldn't save the clip";
        notice.detail = "The disk is full";
        if (c.text_fails) {
            desktop.glyph_source.failure = c.error;
        } else {
            desktop.create_failure = c.error;
        }
        run_notice(notice, desktop, world.clock);
        EXPECT_THAT(
            world.journal,
            ElementsAre("A sound failure", "A balloon Couldn't save the clip | The disk is full"));
        EXPECT_THAT(messages(captured, log::Level::warn),
                    ElementsAre("overlay failed (" + c.error + "); using " + balloon));
    }
}

TEST(NoticeEngine, NewerCardClosesTheOlderOneWhenItsFirstFrameIsOnScreen) {
    ScriptedWorld world;
    ScriptedDesktop first(world, "A");
    ScriptedDesktop second(world, "B");
    OverlayNotice later = saved_notice();
    later.title = "Moment marked";
    // The second notice runs nested inside the first card's first wait, on the same world and
    // clock. Its whole run therefore finishes before that wait returns.
    first.on_first_wait = [&] { run_notice(later, second, world.clock); };
    run_notice(saved_notice(), first, world.clock);
    // B asks to close window 101 before showing 102. "A closed 101" comes last because the nested
    // run finishes before the first card's wait reports the close request.
    EXPECT_THAT(world.journal,
                ElementsAre("A sound saved", "A create 101 336x96 at 792,-54 alpha 0", "A show 101",
                            "B sound saved", "B create 102 336x96 at 792,-54 alpha 0",
                            "B close-request 101", "B show 102", "B gone 102", "A closed 101"));
    EXPECT_TRUE(first.frames.empty()) << "the older card vanishes without its leave animation";
    EXPECT_EQ(second.frames.size(), 30u) << "the newer card runs its full animation";
    // Both cards released the cell, so it ends empty.
    EXPECT_FALSE(current_notice::get());
}

TEST(CurrentNotice, OnlyTheNewestCardClearsTheCell) {
    // take_over returns the previous holder: none on entry, then 7.
    EXPECT_FALSE(current_notice::take_over(7));
    EXPECT_EQ(current_notice::take_over(8), 7u);
    current_notice::release(7);  // the older card goes: the newer one stays current
    EXPECT_EQ(current_notice::get(), 8u);
    // Releasing the current id empties the cell.
    current_notice::release(8);
    EXPECT_FALSE(current_notice::get());
}

}  // namespace
}  // namespace nurvo::overlay
