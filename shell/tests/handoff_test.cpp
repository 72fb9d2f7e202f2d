// The hand-off loop over fake seams and a fake clock: what is sent, what is written, how long
// it tries, when the start becomes the primary instance.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/handoff.h"

namespace nurvo::startup {
namespace {

using std::chrono::milliseconds;

// A scripted world: who answers on which pipe from which attempt, and when the lock frees.
struct World {
    bool own_answers = false;
    bool other_answers = false;
    int lock_free_from_call = 1;  // the n-th try_lock call (1-based) and later succeed; 0: never
    std::string lock_error;       // when set, every try_lock call fails with it

    int lock_calls = 0;
    milliseconds slept{0};
    std::vector<std::string> log;  // pings, sends, errors, boxes, in order

    HandoffSeams seams() {
        HandoffSeams s;
        s.try_lock = [this]() -> Result<bool> {
            ++lock_calls;
            if (!lock_error.empty()) {
                return fail(lock_error);
            }
            return lock_free_from_call != 0 && lock_calls >= lock_free_from_call;
        };
        s.ping = [this](std::string_view pipe) {
            log.push_back("ping " + std::string(pipe));
            return pipe == "nurvo" ? own_answers : other_answers;
        };
        s.send = [this](std::string_view pipe, const ipc::Request& request) {
            log.push_back("send " + std::string(pipe) + " " + *request.to_json());
        };
        s.sleep = [this](milliseconds pause) { slept += pause; };
        s.write_error = [this](std::string_view text) {
            log.push_back("err " + std::string(text));
        };
        s.refuse = [this](std::string_view text) { log.push_back("refuse " + std::string(text)); };
        s.message_box = [this](std::string_view text, std::string_view caption) {
            log.push_back("box [" + std::string(caption) + "] " + std::string(text));
        };
        s.allow_foreground = [this] { log.push_back("foreground"); };
        return s;
    }
};

HandoffRequest production(std::optional<std::string> link = std::nullopt, bool background = false) {
    return HandoffRequest{"nurvo", std::move(link), background, "nurvo-dev", "Nurvo", "Nurvo Dev"};
}

int count(const std::vector<std::string>& log, std::string_view prefix) {
    int n = 0;
    for (const std::string& line : log) {
        n += line.starts_with(prefix) ? 1 : 0;
    }
    return n;
}

TEST(Handoff, ARunningInstanceGetsShowWindowOrTheLinkUnchangedAndNothingInTheBackground) {
    struct Row {
        std::optional<std::string> link;
        bool background;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {std::nullopt, false, {"ping nurvo", "foreground", R"(send nurvo {"cmd":"show_window"})"}},
        {"NURVO-APP://Sign-In?x=1",
         false,
         {"ping nurvo", "foreground",
          R"(send nurvo {"cmd":"open_url","url":"NURVO-APP://Sign-In?x=1"})"}},
        {std::nullopt, true, {"ping nurvo"}},
    };
    for (const Row& row : rows) {
        World world;
        world.own_answers = true;
        world.lock_free_from_call = 0;
        EXPECT_EQ(forward_to_running_instance(production(row.link, row.background), world.seams()),
                  HandoffOutcome::handed_over);
        EXPECT_EQ(world.log, row.log);
        EXPECT_EQ(world.slept, milliseconds(0));
    }
}

TEST(Handoff, TheOtherFlavourRunningIsRefusedWithItsTextAndABoxUnlessInTheBackground) {
    const std::string text =
        "Nurvo is already running. Only one Nurvo can run at a time.\n\nQuit Nurvo from its tray "
        "icon (right-click \u2192 Quit Nurvo), then start Nurvo Dev again.";
    EXPECT_EQ(other_flavour_text("Nurvo", "Nurvo Dev"), text);
    for (const bool background : {false, true}) {
        World world;
        world.other_answers = true;
        world.lock_free_from_call = 0;  // both flavours share the lock
        HandoffRequest dev{"nurvo-dev", std::nullopt, background, "nurvo", "Nurvo Dev", "Nurvo"};
        // The dev flavour's own pipe is "nurvo-dev": it does not answer here.
        world.own_answers = false;
        HandoffSeams seams = world.seams();
        seams.ping = [&world](std::string_view pipe) {
            world.log.push_back("ping " + std::string(pipe));
            return pipe == "nurvo";
        };
        EXPECT_EQ(forward_to_running_instance(dev, seams), HandoffOutcome::other_flavour);
        std::vector<std::string> expected = {"ping nurvo-dev", "ping nurvo", "err " + text + "\n"};
        if (!background) {
            expected.push_back("box [Nurvo Dev] " + text);
        }
        EXPECT_EQ(world.log, expected);
    }
}

TEST(Handoff, WithTheOtherFlavourUnprobedAStaleLockIsGivenUpAfterFortyPings) {
    World world;
    world.other_answers = true;  // would answer, but is never asked
    world.lock_free_from_call = 0;
    HandoffRequest request = production();
    request.other_flavour_pipe.reset();
    EXPECT_EQ(forward_to_running_instance(request, world.seams()), HandoffOutcome::gave_up);
    EXPECT_EQ(count(world.log, "ping nurvo-dev"), 0);
    EXPECT_EQ(count(world.log, "ping nurvo"), 40);
    EXPECT_EQ(world.slept, milliseconds(10'000));
    EXPECT_EQ(world.log.back(), "err " + std::string(give_up_text) + "\n");
    EXPECT_EQ(count(world.log, "send"), 0);
}

TEST(Handoff, AnErrorAnswerCountsAsAnAnswer) {
    // The seam reports an answer whatever its kind; an instance still starting answers the
    // error "starting", and that is a running instance.
    World world;
    world.own_answers = true;
    world.lock_free_from_call = 0;
    EXPECT_EQ(forward_to_running_instance(production(), world.seams()),
              HandoffOutcome::handed_over);
}

TEST(Handoff, TheLockFreedAtAttemptKMakesThePrimaryAfterOneMorePing) {
    for (const int k : {1, 2, 17, 40}) {
        SCOPED_TRACE(k);
        World world;
        // try_lock call 1 is before attempt 1; call k+1 follows attempt k's pause.
        world.lock_free_from_call = k + 1;
        EXPECT_EQ(forward_to_running_instance(production(), world.seams()),
                  HandoffOutcome::primary);
        // Attempts 1..k ping both pipes; attempt k+1 (if there is one) pings once more.
        const int attempts = k < 40 ? k + 1 : 40;
        EXPECT_EQ(count(world.log, "ping nurvo-dev"), attempts);
        EXPECT_EQ(world.slept, milliseconds(250) * k);
        EXPECT_EQ(count(world.log, "err"), 0);
    }
}

// A lock that cannot be tried (the runtime folder not private) does not heal by waiting: the
// start says why at once, unless an instance answers after all.
TEST(Handoff, ALockThatCannotBeTriedIsRefusedAtOnceWithItsReason) {
    World world;
    world.lock_error = "the folder /run/x/nurvo is not private to this user";
    EXPECT_EQ(forward_to_running_instance(production(), world.seams()), HandoffOutcome::refused);
    EXPECT_EQ(world.log, (std::vector<std::string>{
                             "ping nurvo", "ping nurvo-dev",
                             "refuse Nurvo cannot start: the folder /run/x/nurvo is not private "
                             "to this user; exiting"}));
    EXPECT_EQ(world.slept, milliseconds(0));

    World answered;
    answered.lock_error = "any";
    answered.own_answers = true;
    EXPECT_EQ(forward_to_running_instance(production(), answered.seams()),
              HandoffOutcome::handed_over);
}

TEST(Handoff, ALockWonAtOnceStillPingsOnce) {
    World world;
    EXPECT_EQ(forward_to_running_instance(production(), world.seams()), HandoffOutcome::primary);
    EXPECT_EQ(world.log, (std::vector<std::string>{"ping nurvo", "ping nurvo-dev"}));
    EXPECT_EQ(world.slept, milliseconds(0));
    EXPECT_EQ(world.lock_calls, 1);
}

TEST(Handoff, TheQuickTryHandsOverToAnAnsweringInstanceWithoutLockOrWait) {
    struct Row {
        bool answers;
        bool background;
        bool handed;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {true, false, true, {"ping nurvo", "foreground", R"(send nurvo {"cmd":"show_window"})"}},
        {true, true, true, {"ping nurvo"}},
        // Nobody answers: the whole hand-off is left to the program that can become primary,
        // and the other flavour is not probed here.
        {false, false, false, {"ping nurvo"}},
    };
    for (const Row& row : rows) {
        World world;
        world.own_answers = row.answers;
        world.other_answers = true;
        EXPECT_EQ(hand_over_if_answering(production(std::nullopt, row.background), world.seams()),
                  row.handed);
        EXPECT_EQ(world.log, row.log);
        EXPECT_EQ(world.lock_calls, 0);
        EXPECT_EQ(world.slept, milliseconds(0));
    }
}

}  // namespace
}  // namespace nurvo::startup
