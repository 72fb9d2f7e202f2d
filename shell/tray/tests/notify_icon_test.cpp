// The tray on Windows (run under Wine): the notification-area icon is added, a left-button
// release on its callback opens the window, and a menu item's command reaches the handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "shell/tray/platform_icon.h"
#include "shell/tray/tests/fake_tray.h"
#include "shell/tray/tray.h"
#include "shell/tray/win/notify_icon.h"

namespace nurvo::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::wstring menu_text(HMENU menu, UINT position) {
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, position, text, 127, MF_BYPOSITION);
    return text;
}

LPARAM icon_message(UINT message) {
    return MAKELPARAM(message, NotifyIcon::icon_id);
}

TEST(TrayOnWindows, TheIconIsAddedAndItsMessagesReachTheHandlers) {
    if (::GetSystemMetrics(SM_CXSCREEN) <= 0) {
        GTEST_SKIP() << "no display for Wine's notification area here";
    }
    testing::FakeTray fake;
    // This thread owns the icon's window: it is the loop thread here.
    fake.context->app.post = [](std::function<void()> closure) { closure(); };
    fake.context->app.post_and_wait = [](std::function<void()> closure) { closure(); };
    fake.context->start_thread = [](std::string name, service::ThreadBody) {
        return service::start_named_thread(std::move(name), [] {});  // no status thread here
    };
    fake.service->next_status.state = "paused";

    NotifyIcon* icon = nullptr;
    auto started = start_with(*fake.context, [&icon](IconSpec spec) {
        auto built = build_platform_icon(std::move(spec));
        if (built) {
            icon = dynamic_cast<NotifyIcon*>(built->get());
        }
        return built;
    });
    ASSERT_TRUE(started) << started.error().message;  // Shell_NotifyIconW(NIM_ADD) succeeded
    ASSERT_NE(icon, nullptr);

    // The menu: ten entries, the first one greyed.
    HMENU menu = icon->menu();
    ASSERT_EQ(::GetMenuItemCount(menu), 10);
    EXPECT_EQ(menu_text(menu, 0), L"Paused");
    EXPECT_TRUE(::GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(menu_text(menu, 2), L"Open Nurvo");
    EXPECT_EQ(menu_text(menu, 5), L"Record full session");
    EXPECT_EQ(menu_text(menu, 6), L"Resume replay buffer");
    EXPECT_EQ(menu_text(menu, 9), L"Quit Nurvo");
    EXPECT_FALSE(::GetMenuState(menu, 9, MF_BYPOSITION) & MF_GRAYED);

    // Presses, the right button and moves open nothing; the left release does.
    const HWND window = icon->window();
    const UINT others[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN,   WM_RBUTTONUP,
                           WM_MOUSEMOVE,   WM_LBUTTONDBLCLK, NIN_POPUPOPEN};
    for (UINT message : others) {
        ::SendMessageW(window, NotifyIcon::callback_message, 0, icon_message(message));
    }
    EXPECT_THAT(fake.journal->lines(), IsEmpty());
    ::SendMessageW(window, NotifyIcon::callback_message, MAKEWPARAM(10, 10),
                   icon_message(WM_LBUTTONUP));
    EXPECT_THAT(fake.journal->lines(), ElementsAre("open window"));

    // An item's command reaches the menu handler by its id.
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(icon->command_of("folder"), 0), 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(icon->command_of("quit"), 0), 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(icon->command_of("state"), 0), 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(77, 0), 0);
    EXPECT_THAT(fake.journal->lines(),
                ElementsAre("open window", "open folder /home/player/Videos/Nurvo", "exit 0"));

    // Label and tooltip changes (the tooltip cut to what the area holds).
    ASSERT_TRUE(icon->set_item_text("record", "Stop recording"));
    EXPECT_EQ(menu_text(menu, 5), L"Stop recording");
    EXPECT_FALSE(icon->set_item_text("nothing", "x"));
    EXPECT_TRUE(icon->set_tooltip("Nurvo \u2014 " + std::string(300, 'x')));
    started->reset();
}

}  // namespace
}  // namespace nurvo::tray
