// The hotkey thread over a fake key grabber: ids, results, presses, stopping.
#include "media/hotkeys/threaded_hotkey_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nurvo::hotkeys {
namespace {

using namespace std::chrono_literals;
using Action = HotkeyAction;

// Falls back to F1 with no modifiers when the text does not parse, so a bad literal shows up as F1
// in the log.
config::Shortcut shortcut(std::string_view text) {
    auto parsed = config::parse_shortcut(text);
    return parsed ? *parsed : config::Shortcut{config::ShortcutKey::f(1), {}};
}

// What the test sees of the fake grabbers and tells them: presses to deliver, shortcuts to
// refuse, and a log of what happened ("grab 1 Alt+F10", "refuse 257 …", "release").
struct Keyboard {
    // Guards every field below. changed is notified on each press, wake and release.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> presses;
    // Set by the waker and cleared by the next_press that sees it, so each wake ends one wait.
    bool woken = false;
    // Makes the grabber factory return nullptr.
    bool open_fails = false;
    // Display texts that grab refuses.
    std::set<std::string> refused;
    std::vector<std::string> log;

    void press(int id) {
        {
            std::lock_guard lock(mutex);
            presses.push_back(id);
        }
        changed.notify_all();
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex);
        return log;
    }
    // Waits up to five seconds for the entry and returns false on timeout.
    bool wait_for_entry(const std::string& entry) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s,
                                [&] { return std::ranges::find(log, entry) != log.end(); });
    }
};

// Keeps all of its state in the shared Keyboard, so the test can still read the log after the
// grabber is destroyed on the hotkey thread.
class FakeGrabber final : public KeyGrabber {
  public:
    explicit FakeGrabber(std::shared_ptr<Keyboard> keyboard) : keyboard_(std::move(keyboard)) {}
    FakeGrabber(const FakeGrabber&) = delete;
    FakeGrabber& operator=(const FakeGrabber&) = delete;
    // Logs release and notifies, so wait_for_entry sees the grabber go.
    ~FakeGrabber() override {
        {
            std::lock_guard lock(keyboard_->mutex);
            keyboard_->log.push_back("release");
        }
        keyboard_->changed.notify_all();
    }

    // Matches on the shortcut's display text. A refusal is logged with its id and fails with the
    // text that the backend puts in parentheses.
    Result<void> grab(int id, const config::Shortcut& shortcut) override {
        std::lock_guard lock(keyboard_->mutex);
        const std::string text = shortcut.display();
        if (keyboard_->refused.contains(text)) {
            keyboard_->log.push_back("refuse " + std::to_string(id) + " " + text);
            return fail("held by the fake");
        }
        keyboard_->log.push_back("grab " + std::to_string(id) + " " + text);
        return {};
    }

    std::optional<int> next_press() override {
        std::unique_lock lock(keyboard_->mutex);
        keyboard_->changed.wait(lock,
                                [&] { return keyboard_->woken || !keyboard_->presses.empty(); });
        // A wake wins over queued presses. Otherwise presses come out first in, first out.
        if (keyboard_->woken) {
            keyboard_->woken = false;
            return std::nullopt;
        }
        const int id = keyboard_->presses.front();
        keyboard_->presses.pop_front();
        return id;
    }

    std::function<void()> waker() override {
        // Captures its own copy of the shared pointer, so the waker stays usable after the grabber
        // is gone.
        return [keyboard = keyboard_] {
            {
                std::lock_guard lock(keyboard->mutex);
                keyboard->woken = true;
            }
            keyboard->changed.notify_all();
        };
    }

  private:
    std::shared_ptr<Keyboard> keyboard_;
};

class ThreadedBackend : public ::testing::Test {
  protected:
    // Each call of the factory, made on a newly started hotkey thread, logs open. When open_fails
    // is set it returns nullptr and logs nothing.
    ThreadedBackend()
        : keyboard_(std::make_shared<Keyboard>()),
          backend_([keyboard = keyboard_]() -> std::unique_ptr<KeyGrabber> {
              {
                  std::lock_guard lock(keyboard->mutex);
                  if (keyboard->open_fails) {
                      return nullptr;
                  }
                  keyboard->log.push_back("open");
              }
              return std::make_unique<FakeGrabber>(keyboard);
          }) {}

    static std::vector<HotkeyRequest> defaults() {
        return {{Action::save_clip, shortcut("Alt+F10")},
                {Action::toggle_recording, shortcut("Alt+F9")},
                {Action::mark_moment, shortcut("Alt+M")}};
    }

    // Declared before backend_ because backend_'s initializer copies it, and members are
    // initialized in declaration order.
    std::shared_ptr<Keyboard> keyboard_;
    ThreadedHotkeyBackend backend_;
};

std::optional<Action> next_action(channel::Receiver<Action>& actions) {
    // Waits at most five seconds, so a missing action fails the test instead of hanging it.
    auto action = actions.receive_until(channel::Clock::now() + 5s);
    return action ? std::optional(*action) : std::nullopt;
}

TEST_F(ThreadedBackend, GrabsRequestsThenVariantsAndSendsTheActionOfEachPress) {
    auto [sender, receiver] = channel::unbounded<Action>();
    const auto results = backend_.register_hotkeys(defaults(), sender);
    EXPECT_EQ(results, (std::vector<HotkeyResult>{{Action::save_clip, std::nullopt},
                                                  {Action::toggle_recording, std::nullopt},
                                                  {Action::mark_moment, std::nullopt}}));
    // Requests get ids 1 to 3 in order. Then, starting at 256, each request's shortcut is grabbed
    // again with Ctrl, with Shift and with both added, using three ids per request.
    EXPECT_EQ(keyboard_->entries(),
              (std::vector<std::string>{
                  "open", "grab 1 Alt+F10", "grab 2 Alt+F9", "grab 3 Alt+M",
                  "grab 256 Ctrl+Alt+F10", "grab 257 Alt+Shift+F10", "grab 258 Ctrl+Alt+Shift+F10",
                  "grab 259 Ctrl+Alt+F9", "grab 260 Alt+Shift+F9", "grab 261 Ctrl+Alt+Shift+F9",
                  "grab 262 Ctrl+Alt+M", "grab 263 Alt+Shift+M", "grab 264 Ctrl+Alt+Shift+M"}));
    // An id without binding is passed over.
    for (const int id : {263, 999, 1, 2, 259}) {
        keyboard_->press(id);
    }
    // 263 is request 3's Shift variant, 999 has no binding, and 259 is request 2's Ctrl variant.
    // Together the presses give these four actions in press order.
    EXPECT_EQ(next_action(receiver), Action::mark_moment);
    EXPECT_EQ(next_action(receiver), Action::save_clip);
    EXPECT_EQ(next_action(receiver), Action::toggle_recording);
    EXPECT_EQ(next_action(receiver), Action::toggle_recording);
    backend_.stop();
    // stop destroys the grabber, so its release is the last log entry.
    EXPECT_EQ(keyboard_->entries().back(), "release");
}

TEST_F(ThreadedBackend, ARefusedShortcutIsReportedAndItsVariantsStillFire) {
    keyboard_->refused = {"Alt+F10", "Ctrl+Alt+M"};
    auto [sender, receiver] = channel::unbounded<Action>();
    const auto results = backend_.register_hotkeys(defaults(), sender);
    ASSERT_EQ(results.size(), 3U);
    // The refused request's error wraps the grabber's reason in the backend's sentence.
    EXPECT_EQ(results[0].error, "Alt+F10 is already used by another app (held by the fake)");
    EXPECT_EQ(results[2].error, std::nullopt);  // a refused variant is not told
    const auto log = keyboard_->entries();
    EXPECT_NE(std::ranges::find(log, "refuse 262 Ctrl+Alt+M"), log.end());
    EXPECT_NE(std::ranges::find(log, "grab 263 Alt+Shift+M"), log.end());  // its id stays used
    keyboard_->press(1);                                                   // not bound: refused
    keyboard_->press(262);                                                 // not bound: refused
    keyboard_->press(256);
    EXPECT_EQ(next_action(receiver), Action::save_clip);
    // Presses come out first in, first out, so 1 and 262 were handled before 256's action arrived.
    // The empty channel shows they sent nothing.
    EXPECT_EQ(receiver.try_receive().error(), channel::ReceiveError::empty);
}

TEST_F(ThreadedBackend, AnEmptyListIsAnsweredAtOnceAndTheThreadWaitsForStop) {
    auto [sender, receiver] = channel::unbounded<Action>();
    // With no requests the answer comes at once, yet the thread has opened a grabber and keeps it
    // until stop.
    EXPECT_TRUE(backend_.register_hotkeys({}, sender).empty());
    // Gives the thread time to grab anything it would, so the log below shows that it grabbed
    // nothing.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keyboard_->entries(), (std::vector<std::string>{"open"}));
    backend_.stop();
    EXPECT_EQ(keyboard_->entries(), (std::vector<std::string>{"open", "release"}));
}

TEST_F(ThreadedBackend, AThreadThatCannotGrabAnswersNothing) {
    keyboard_->open_fails = true;
    auto [sender, receiver] = channel::unbounded<Action>();
    EXPECT_TRUE(backend_.register_hotkeys(defaults(), sender).empty());
    backend_.stop();
    // No grabber was made, so neither open nor release is logged, and stop still returns.
    EXPECT_TRUE(keyboard_->entries().empty());
}

TEST_F(ThreadedBackend, ASecondRegisterReleasesTheFirstThreadsGrabsFirst) {
    auto [sender, receiver] = channel::unbounded<Action>();
    const std::vector<HotkeyRequest> one = {{Action::save_clip, shortcut("Ctrl+Shift+K")}};
    std::ignore = backend_.register_hotkeys(one, sender);
    const auto results = backend_.register_hotkeys(one, sender);
    EXPECT_EQ(results, (std::vector<HotkeyResult>{{Action::save_clip, std::nullopt}}));
    // The first thread's grabber is released before the second thread opens its own, and id 1 is
    // reused.
    EXPECT_EQ(keyboard_->entries(),
              (std::vector<std::string>{"open", "grab 1 Ctrl+Shift+K", "release", "open",
                                        "grab 1 Ctrl+Shift+K"}));
}

TEST_F(ThreadedBackend, ADroppedReceiverEndsTheThreadAtTheNextPress) {
    std::vector<HotkeyResult> results;
    {
        // The receiver is dropped at the end of this block, so the next press has no one to send
        // to.
        auto [sender, receiver] = channel::unbounded<Action>();
        results = backend_.register_hotkeys(defaults(), sender);
    }
    ASSERT_EQ(results.size(), 3U);
    keyboard_->press(1);
    // The thread ends and destroys its grabber without stop being called.
    EXPECT_TRUE(keyboard_->wait_for_entry("release"));
    backend_.stop();  // joins the ended thread
}

TEST_F(ThreadedBackend, StopTwiceOrBeforeRegisterDoesNothing) {
    backend_.stop();
    auto [sender, receiver] = channel::unbounded<Action>();
    std::ignore = backend_.register_hotkeys(defaults(), sender);
    backend_.stop();
    backend_.stop();
    // A stop before any register and a second stop have nothing to end, so only one release is
    // logged.
    const auto log = keyboard_->entries();
    EXPECT_EQ(std::ranges::count(log, "release"), 1);
}

}  // namespace
}  // namespace nurvo::hotkeys
