// Global hotkeys of the Windows platform under Wine: registration and its refusal text, and a
// key pressed by xdotool on Wine's X display arriving as WM_HOTKEY through a focused window.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/hresult_format.h"
#include "media/win/hresult_text.h"
#include "media/win/windows_platform.h"

namespace nurvo::hotkeys {
namespace {

using namespace std::chrono_literals;
using Action = HotkeyAction;

std::vector<HotkeyRequest> defaults() {
    const auto parse = [](std::string_view text) {
        auto parsed = config::parse_shortcut(text);
        return parsed ? *parsed : config::Shortcut{config::ShortcutKey::f(1), {}};
    };
    return {{Action::save_clip, parse("Alt+F10")},
            {Action::toggle_recording, parse("Alt+F9")},
            {Action::mark_moment, parse("Alt+M")}};
}

const std::vector<HotkeyResult> all_registered = {{Action::save_clip, std::nullopt},
                                                  {Action::toggle_recording, std::nullopt},
                                                  {Action::mark_moment, std::nullopt}};

// Registers Alt+F10 on the calling thread, as another program would; true when it took.
bool take_alt_f10(int id) {
    return ::RegisterHotKey(nullptr, id, MOD_ALT | MOD_NOREPEAT, VK_F10) != 0;
}

// Starts a Unix program from Wine (Wine runs a non-PE file as a Unix process; it gives no
// handle to wait on).
bool start_unix(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
        return false;
    }
    if (process.hProcess != nullptr) {
        ::CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        ::CloseHandle(process.hThread);
    }
    return true;
}

TEST(WinHotkeys, XdotoolKeysReachAFocusedWindowAsTheirAction) {
    media::WindowsPlatform platform;
    const auto backend = platform.hotkey_backend();
    auto [sender, receiver] = channel::unbounded<Action>();
    ASSERT_EQ(backend->register_hotkeys(defaults(), sender), all_registered);
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display for Wine's windows";
    }
    const wchar_t* title = L"nurvo hotkeys test window";
    const HWND window =
        ::CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200,
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ::SetForegroundWindow(window);
    // xdotool finds the window Wine made for it on the X display and gives it the X focus, so
    // that the keys come to Wine. Its search reads the name of every window on the display and
    // ends with BadWindow, pressing nothing, when another program's window goes meanwhile (other
    // tests share the display), so the press is tried again every 4 s until one arrives.
    const auto press = [] {
        return start_unix(
            L"/usr/bin/xdotool search --sync --name \"nurvo hotkeys test window\" "
            L"windowfocus --sync key alt+F10");
    };
    ASSERT_TRUE(press());
    std::optional<Action> received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto next_press = std::chrono::steady_clock::now() + 4s;
    while (!received && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= next_press) {
            ASSERT_TRUE(press());
            next_press += 4s;
        }
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (auto action = receiver.try_receive()) {
            received = *action;
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(received, Action::save_clip);
    ::DestroyWindow(window);
    backend->stop();
}

TEST(WinHotkeys, AShortcutRegisteredByAnotherThreadIsReportedWithTheSystemsWords) {
    // The other thread holds Alt+F10 until the backend has answered.
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    bool answered = false;
    std::thread other([&] {
        const bool took = take_alt_f10(7);
        {
            std::lock_guard lock(mutex);
            taken = true;
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answered; });
        if (took) {
            ::UnregisterHotKey(nullptr, 7);
        }
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return taken; });
    }
    media::WindowsPlatform platform;
    const auto backend = platform.hotkey_backend();
    auto [sender, receiver] = channel::unbounded<Action>();
    const auto results = backend->register_hotkeys(defaults(), sender);
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    changed.notify_all();
    other.join();

    ASSERT_EQ(results.size(), 3U);
    ASSERT_TRUE(results[0].error.has_value());
    const std::string& text = *results[0].error;
    constexpr std::uint32_t already_registered = 0x80070581;  // ERROR_HOTKEY_ALREADY_REGISTERED
    EXPECT_EQ(text, "Alt+F10 is already used by another app (" +
                        win::hresult_description(already_registered,
                                                 win::system_message(already_registered)) +
                        ")");
    EXPECT_TRUE(text.ends_with("(0x80070581))")) << text;
    EXPECT_EQ(results[1].error, std::nullopt);
    EXPECT_EQ(results[2].error, std::nullopt);
    backend->stop();
}

TEST(WinHotkeys, StopReleasesEveryHotkeyAndCanBeRepeated) {
    media::WindowsPlatform platform;
    const auto backend = platform.hotkey_backend();
    backend->stop();
    auto [sender, receiver] = channel::unbounded<Action>();
    ASSERT_EQ(backend->register_hotkeys(defaults(), sender), all_registered);
    ASSERT_EQ(backend->register_hotkeys(defaults(), sender), all_registered)
        << "the first thread's hotkeys were released before the second registered";
    backend->stop();
    backend->stop();
    ASSERT_TRUE(take_alt_f10(9)) << "stop released Alt+F10";
    ::UnregisterHotKey(nullptr, 9);
}

}  // namespace
}  // namespace nurvo::hotkeys
