// Global hotkeys of the Linux platform on a private X desktop: Xvfb, openbox without key
// bindings (so no window-manager grab takes a shortcut), xdotool's XTEST key presses.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "media/linux/hotkeys/x11_key_grabber.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"

namespace nurvo::hotkeys {
namespace {

using namespace std::chrono_literals;
using Action = HotkeyAction;
using nurvo::testing::ChildProcess;

// Parses a shortcut text. On a parse failure it records a non-fatal test failure naming the text
// and falls back to F1 with no modifiers, so the test still gets a usable value and runs on.
config::Shortcut shortcut(std::string_view text) {
    auto parsed = config::parse_shortcut(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : config::Shortcut{config::ShortcutKey::f(1), {}};
}

// The order here is the order of register_defaults' results: index 0 is Alt+F10, index 1 Alt+F9
// and index 2 Alt+M. all_registered and the refusal test compare against these positions.
std::vector<HotkeyRequest> defaults() {
    return {{Action::save_clip, shortcut("Alt+F10")},
            {Action::toggle_recording, shortcut("Alt+F9")},
            {Action::mark_moment, shortcut("Alt+M")}};
}

// Runs xdotool on the test's display and waits for it.
void xdotool(const std::string& arguments) {
    // std::system returns zero only when the shell and xdotool both exit 0, and xdotool's output
    // is discarded. As a gtest ASSERT inside a helper, a failure returns from this helper only, so
    // the calling test records the failure and keeps going.
    ASSERT_EQ(std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
}

// Another X client that takes keys first, as a different program would.
class OtherClient {
  public:
    // A connection of its own, separate from the backend's, so the server treats its grabs as
    // another client's and answers a clash with BadAccess.
    OtherClient() : connection_(x11::Connection::open(nullptr)) {
        symbols_ = xcb_key_symbols_alloc(connection_->get());
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    ~OtherClient() { xcb_key_symbols_free(symbols_); }

    // True when the grab of F10 with `modifiers` succeeded.
    bool grab_f10(std::uint16_t modifiers) {
        // xcb_key_symbols_get_keycode returns an allocated list of keycodes ending in
        // XCB_NO_SYMBOL. Only the first keycode is grabbed, and FreeDeleter frees the list.
        const std::unique_ptr<xcb_keycode_t, x11::FreeDeleter> codes(
            xcb_key_symbols_get_keycode(symbols_, x11_keysym(config::ShortcutKey::f(10))));
        // Grabs on the root window with asynchronous pointer and keyboard modes. The checked
        // request keeps its error for xcb_request_check instead of sending it to the event queue.
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection_->get(), 1, connection_->root(), modifiers,
                                 codes.get()[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this one request. A null error means the grab is held;
        // if another client already holds the same key and modifiers, an error comes back.
        const std::unique_ptr<xcb_generic_error_t, x11::FreeDeleter> error(
            xcb_request_check(connection_->get(), cookie));
        return !error;
    }

  private:
    std::unique_ptr<x11::Connection> connection_;
    // Allocated from connection_ and freed in the destructor body, which runs before connection_
    // itself is destroyed.
    xcb_key_symbols_t* symbols_ = nullptr;
};

// One X server and window manager for the whole program; DISPLAY points at it.
class X11Hotkeys : public ::testing::Test {
  protected:
    // Runs once before the suite's first test. The raw pointers released below keep the server,
    // the window manager and the home directory alive across all tests until TearDownTestSuite.
    static void SetUpTestSuite() {
        suite_home = new nurvo::testing::TempDir();
        auto server = nurvo::testing::XvfbServer::start();
        ASSERT_TRUE(server) << server.error().message;
        suite_server = server->release();
        ::setenv("DISPLAY", suite_server->display().c_str(), 1);
        auto openbox = nurvo::testing::OpenboxSession::start(suite_server->display(),
                                                             suite_home->path().string(), true);
        ASSERT_TRUE(openbox) << openbox.error().message;
        suite_openbox = openbox->release();
        // The server's keymap switches consoles on Ctrl+Alt+F1 to F12, an action of the server
        // that no client ever sees; the plain F10 that most desktops keep is mapped instead.
        map_plain_f10();
    }
    static void map_plain_f10() {
        const auto connection = x11::Connection::open(nullptr);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection->get());
        // This is the keycode that currently yields F10. xmodmap then sets that keycode's keysyms
        // to F10 alone, so both alt+F10 and ctrl+alt+F10 from xdotool produce an F10 press.
        const std::unique_ptr<xcb_keycode_t, x11::FreeDeleter> codes(
            xcb_key_symbols_get_keycode(symbols, x11_keysym(config::ShortcutKey::f(10))));
        ASSERT_EQ(std::system(fmt::format("xmodmap -e 'keycode {} = F10'", codes.get()[0]).c_str()),
                  0);
        xcb_key_symbols_free(symbols);
    }
    // Deletes in reverse order of creation: the window manager before the server it runs on, and
    // the home directory last.
    static void TearDownTestSuite() {
        delete suite_openbox;
        delete suite_server;
        delete suite_home;
    }

    // platform_ is declared before backend_, so it is already constructed when hotkey_backend() is
    // called here.
    X11Hotkeys() : backend_(platform_.hotkey_backend()) {
        auto [sender, receiver] = channel::unbounded<Action>();
        sender_ = std::move(sender);
        // The receiver sits behind a pointer so that a test can drop it alone with
        // receiver_.reset(), while sender_, which the backend was given, stays.
        receiver_ = std::make_unique<channel::Receiver<Action>>(std::move(receiver));
    }

    // The actions that arrive within `quiet` after the last one (5 s for the first).
    std::vector<Action> actions(std::chrono::milliseconds quiet = 400ms) {
        std::vector<Action> received;
        // The first wait is 5 s plus quiet; each later wait is just quiet. With the default 400
        // ms, a single press must arrive within 5.4 s and a second one within 400 ms of the first.
        // A step that expects nothing always spends the full 5.4 s.
        auto wait = 5s + quiet;
        while (auto action = receiver_->receive_until(channel::Clock::now() + wait)) {
            received.push_back(*action);
            wait = quiet;
        }
        return received;
    }

    // Sends actions to receiver_ through sender_, and returns one result per request in request
    // order.
    std::vector<HotkeyResult> register_defaults() {
        return backend_->register_hotkeys(defaults(), sender_);
    }

    static nurvo::testing::TempDir* suite_home;
    static nurvo::testing::XvfbServer* suite_server;
    static nurvo::testing::OpenboxSession* suite_openbox;

    media::LinuxPlatform platform_;
    std::unique_ptr<HotkeyBackend> backend_;
    channel::Sender<Action> sender_;
    std::unique_ptr<channel::Receiver<Action>> receiver_;
};

nurvo::testing::TempDir* X11Hotkeys::suite_home = nullptr;
nurvo::testing::XvfbServer* X11Hotkeys::suite_server = nullptr;
nurvo::testing::OpenboxSession* X11Hotkeys::suite_openbox = nullptr;

// A result with no error means the shortcut was grabbed. Comparing whole vectors also checks the
// count and the order.
const std::vector<HotkeyResult> all_registered = {{Action::save_clip, std::nullopt},
                                                  {Action::toggle_recording, std::nullopt},
                                                  {Action::mark_moment, std::nullopt}};

TEST_F(X11Hotkeys, AShortcutSendsItsActionAlsoWithLocksOnAndAnotherWindowFocused) {
    ASSERT_EQ(register_defaults(), all_registered);
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip});
    xdotool("key alt+m key alt+F9");
    EXPECT_EQ(actions(), (std::vector{Action::mark_moment, Action::toggle_recording}));

    // Each Caps_Lock or Num_Lock press toggles that lock, so the steps below cover CapsLock only,
    // then both locks, then NumLock only.
    xdotool("key Caps_Lock");
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip}) << "CapsLock on";
    xdotool("key Num_Lock");
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip}) << "CapsLock and NumLock on";
    xdotool("key Caps_Lock");
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip}) << "NumLock on";
    // Turns NumLock back off. The server is shared by the whole suite, so a lock left on would
    // carry into later tests.
    xdotool("key Num_Lock");

    nurvo::testing::SpawnOptions spawn;
    spawn.pipe_stdin = true;
    spawn.pipe_stdout = true;
    // The test window program prints its window id as the first line of its standard output, which
    // is read here with a 5 s limit.
    auto window = ChildProcess::spawn({NURVO_TEST_WINDOW, "--title", "focused"}, spawn);
    ASSERT_TRUE(window) << window.error().message;
    const std::optional<std::string> id = window->read_line(5s);
    ASSERT_TRUE(id);
    // --sync makes xdotool wait until the window is active, so the press below happens while
    // another window has the focus.
    xdotool("windowactivate --sync " + *id);
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip}) << "another window focused";
}

TEST_F(X11Hotkeys, AVariantSendsTheActionOfItsShortcut) {
    ASSERT_EQ(register_defaults(), all_registered);
    // Extra Ctrl or Shift on top of a registered shortcut still fires its action: Ctrl+Alt+F10 and
    // Alt+Shift+F10 give save_clip, and Ctrl+Alt+Shift+M gives mark_moment.
    xdotool("key ctrl+alt+F10 key alt+shift+F10 key ctrl+alt+shift+m");
    EXPECT_EQ(actions(), (std::vector{Action::save_clip, Action::save_clip, Action::mark_moment}));
    xdotool("key F10 key ctrl+F10 key alt+F11");  // no binding: nothing is sent
    EXPECT_TRUE(actions().empty());
}

TEST_F(X11Hotkeys, AHeldShortcutSendsOneAction) {
    ASSERT_EQ(register_defaults(), all_registered);
    // The server repeats a held key (660 ms delay, then 25 a second).
    xdotool("keydown alt+F10 sleep 1.5 keyup alt+F10");
    // With those numbers, the 1.5 s hold produces about (1500 - 660) / 40 = 21 auto-repeated
    // presses after the first, and still only one action may arrive.
    EXPECT_EQ(actions(), std::vector{Action::save_clip});
    xdotool("key alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip}) << "pressed again after the release";
}

TEST_F(X11Hotkeys, AShortcutHeldByAnotherClientIsReportedWhileItsVariantsFire) {
    OtherClient other;
    // The other client takes F10 with Mod1, which the expected error below reports as Alt+F10,
    // before the backend registers.
    ASSERT_TRUE(other.grab_f10(XCB_MOD_MASK_1));
    const auto results = register_defaults();
    ASSERT_EQ(results.size(), 3U);
    // Only the clashing shortcut is refused; the other two are still registered, so results 1 and
    // 2 carry no error.
    EXPECT_EQ(results[0].error, "Alt+F10 is already used by another app (X error BadAccess)");
    EXPECT_EQ(results[1].error, std::nullopt);
    EXPECT_EQ(results[2].error, std::nullopt);
    // The lock variants that had been taken before the refusal were given back.
    EXPECT_TRUE(other.grab_f10(XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    // These grabs succeed only if the backend no longer holds the Lock or the Mod2 variant of
    // Alt+F10.
    EXPECT_TRUE(other.grab_f10(XCB_MOD_MASK_1 | XCB_MOD_MASK_2));
    // Ctrl+Alt+F10 uses a different modifier set from the other client's grab, so this variant of
    // the backend's Alt+F10 still fires.
    xdotool("key ctrl+alt+F10");
    EXPECT_EQ(actions(), std::vector{Action::save_clip});
}

TEST_F(X11Hotkeys, RegisteringAgainAndStoppingTwiceAreHarmless) {
    ASSERT_EQ(register_defaults(), all_registered);
    // The second call can return no errors only if the earlier grabs were released, because the
    // server refuses a grab that another connection already holds.
    ASSERT_EQ(register_defaults(), all_registered) << "the first thread's grabs were released";
    // Called twice in a row: the second call must have no effect and must not fail.
    backend_->stop();
    backend_->stop();
    OtherClient other;
    EXPECT_TRUE(other.grab_f10(XCB_MOD_MASK_1)) << "stop released the grabs";
}

TEST_F(X11Hotkeys, ADroppedReceiverEndsTheThreadAtTheNextPress) {
    ASSERT_EQ(register_defaults(), all_registered);
    receiver_.reset();
    // The press makes the backend thread try to send, and that is when it can notice that the
    // receiver is gone.
    xdotool("key alt+F9");
    // The thread's connection closes, and with it its grabs.
    OtherClient other;
    bool free = false;
    // The thread ends asynchronously, so the grab is retried up to 100 times, 50 ms apart, for
    // about 5 s in all.
    for (int attempt = 0; attempt < 100 && !free; ++attempt) {
        free = other.grab_f10(XCB_MOD_MASK_1);
        if (!free) {
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(free);
    backend_->stop();
}

TEST_F(X11Hotkeys, EveryKeyOfTheGrammarIsGrabbedWhereTheKeyboardHasIt) {
    using config::ShortcutKey;
    using Kind = ShortcutKey::Kind;
    std::vector<ShortcutKey> keys;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        keys.push_back(ShortcutKey::letter(letter));
    }
    // Each number from 0 to 9 gives a digit key and a numpad key, 20 keys in all, alongside the 26
    // letters and 24 function keys.
    for (std::uint8_t n = 0; n <= 9; ++n) {
        keys.push_back(ShortcutKey::digit(n));
        keys.push_back(ShortcutKey::numpad(n));
    }
    for (std::uint8_t n = 1; n <= 24; ++n) {
        keys.push_back(ShortcutKey::f(n));
    }
    for (const char c : ShortcutKey::punct_characters) {
        keys.push_back(ShortcutKey::punct(c));
    }
    // Walks the enumerators from space to scroll_lock by their numeric values, so every named kind
    // declared between them is included.
    for (unsigned kind = static_cast<unsigned>(Kind::space);
         kind <= static_cast<unsigned>(Kind::scroll_lock); ++kind) {
        keys.push_back(ShortcutKey::named(static_cast<Kind>(kind)));
    }
    std::vector<HotkeyRequest> requests;
    for (const ShortcutKey& key : keys) {
        // Ctrl+Win on every key, all mapped to save_clip. The results are checked one by one
        // against the keys, in the same order.
        requests.push_back({Action::save_clip,
                            config::Shortcut{key, config::Modifier::ctrl | config::Modifier::win}});
    }
    const auto results = backend_->register_hotkeys(requests, sender_);
    ASSERT_EQ(results.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Function keys F13 to F24 are the only expected refusals; every other key must register.
        const bool f13_on = keys[i].kind() == Kind::function_key && keys[i].number() >= 13;
        if (f13_on) {
            // Xvfb's keyboard has no F13 to F24.
            EXPECT_EQ(results[i].error,
                      fmt::format("Ctrl+Win+{0} is already used by another app (no key for {0} "
                                  "on this keyboard)",
                                  keys[i].display()));
        } else {
            EXPECT_EQ(results[i].error, std::nullopt) << keys[i].display();
        }
    }
    // Presses three keys from different groups, a numpad digit, a punctuation key and Prior, with
    // Ctrl+Super for the registered Ctrl+Win. Three actions must arrive.
    xdotool("key ctrl+super+KP_5 key ctrl+super+bracketleft key ctrl+super+Prior");
    EXPECT_EQ(actions().size(), 3U);
}

TEST_F(X11Hotkeys, WithoutADisplayTheThreadEndsBeforeAnswering) {
    auto& log = nurvo::testing::CapturedLog::fresh();
    // Saved before the change so the suite's display can be put back. SetUpTestSuite set DISPLAY,
    // so getenv does not return null here.
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":65000", 1);
    // With DISPLAY naming a display that no server serves, the backend returns an empty result
    // list instead of one result per request.
    const auto results = register_defaults();
    ::setenv("DISPLAY", display.c_str(), 1);
    // DISPLAY is restored before any assertion, so a failure here cannot leave later tests pointed
    // at the unreachable display.
    EXPECT_TRUE(results.empty());
    bool warned = false;
    // Looks through every captured record for a warning that begins with the unreachable display's
    // name.
    for (const auto& record : log.records()) {
        warned =
            warned || (record.level == log::Level::warn &&
                       record.message.starts_with("hotkeys: cannot open the X display \":65000\""));
    }
    EXPECT_TRUE(warned);
    backend_->stop();
}

}  // namespace
}  // namespace nurvo::hotkeys
