// The settings page's small commands: the shortcut check's table, and the notice preview with
// the overlay turned off.

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/tests/daemon_test_support.h"
#include "shell/commands/small.h"

namespace nurvo::commands {
namespace {

// A valid shortcut answers its canonical text as a JSON string, with modifiers in Ctrl, Alt,
// Shift, Win order and keys in canonical case. A refused shortcut fails with a code. F13, F24 and
// Pause may stand alone. F12 and A need a modifier, and Shift is enough with F5 but not with A or
// Pause. System shortcuts are reserved. Blank text, modifiers only, an unknown name and two keys
// each get their own code.
TEST(CheckHotkey, Table) {
    struct Case {
        std::string text;
        std::string answer;  // the canonical text as a JSON string, or the code
        bool ok;
    };
    const Case cases[] = {
        {"ctrl+shift+f9", "\"Ctrl+Shift+F9\"", true},
        {"win+alt+x", "\"Alt+Win+X\"", true},
        {"WIN + aLt + X", "\"Alt+Win+X\"", true},
        {"F13", "\"F13\"", true},
        {"f24", "\"F24\"", true},
        {"Pause", "\"Pause\"", true},
        {"Shift+F5", "\"Shift+F5\"", true},
        {"Ctrl+Alt+F4", "\"Ctrl+Alt+F4\"", true},
        {"Ctrl+Alt+Shift+Delete", "\"Ctrl+Alt+Shift+Delete\"", true},
        {"Ctrl+Win+D", "\"Ctrl+Win+D\"", true},
        {"Alt+Shift+F4", "\"Alt+Shift+F4\"", true},
        {"F12", "needs_modifier", false},
        {"A", "needs_modifier", false},
        {"Shift+Pause", "needs_modifier", false},
        {"Shift+A", "needs_modifier", false},
        {"Alt+F4", "reserved", false},
        {"Alt+Tab", "reserved", false},
        {"Alt+Enter", "reserved", false},
        {"Alt+Esc", "reserved", false},
        {"Ctrl+Esc", "reserved", false},
        {"Ctrl+Shift+Esc", "reserved", false},
        {"Ctrl+Alt+Delete", "reserved", false},
        {"Win+D", "reserved", false},
        {"Win+L", "reserved", false},
        {"Win+G", "reserved", false},
        {"Win+Tab", "reserved", false},
        {"Alt+Win+R", "reserved", false},
        {"", "no_key", false},
        {" \t ", "no_key", false},
        {"Ctrl+Alt", "no_key", false},
        {"Ctrl+", "unknown", false},
        {"Ctrl+Foo", "unknown", false},
        {"Ctrl+A+B", "multiple_keys", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Answer answer = check_hotkey(c.text);
        ASSERT_EQ(answer.has_value(), c.ok);
        // On success the answer text is compared; on failure the error message, which is the code
        // itself.
        EXPECT_EQ(c.ok ? *answer : answer.error().message, c.answer);
    }
}

// Overlay notices are disabled in the settings, yet the test notice still reaches the platform,
// marked forced and not a failure. It may arrive after the command returns, hence the polling.
TEST(OverlayTest, ShowsTheNoticeEvenWithTheOverlayOff) {
    nurvo::testing::TempDir data;
    const auto platform = service::testing::fake_platform(data);
    config::Config settings;
    settings.overlay.enabled = false;
    const auto daemon = service::testing::make_daemon(platform, settings);
    EXPECT_EQ(overlay_test(daemon->recorder()).value_or("failed"), "null");
    ASSERT_TRUE(service::testing::eventually([&] { return platform->notices().size() == 1; }));
    const overlay::OverlayNotice notice = platform->notices()[0];
    EXPECT_EQ(notice.title, "Clip saved");
    EXPECT_EQ(notice.detail, "Test \u00b7 0:30");
    EXPECT_TRUE(notice.forced);
    EXPECT_FALSE(notice.failure);
}

// Only the scheme is checked, not the rest of the address.
TEST(OpenDiscord, TheCommunityLinkIsAWebAddress) {
    EXPECT_TRUE(community_url().starts_with("https://")) << community_url();
}

}  // namespace
}  // namespace nurvo::commands
