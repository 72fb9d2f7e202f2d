// The application on the Win32 message loop: closures posted from other threads, also while a
// nested (modal-style) message loop runs, and the exit code through PostQuitMessage.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <variant>

#include "core/os/win/own_window.h"
#include "shell/app.h"

namespace nurvo::app {
namespace {

std::shared_ptr<App> make_app() {
    auto loop = native_loop();
    EXPECT_TRUE(loop) << loop.error().message;
    return App::create(std::move(*loop));
}

TEST(WinLoop, ClosuresFromAnotherThreadRunOnTheLoopAndTheCodeComesBack) {
    const std::shared_ptr<App> app = make_app();
    int sum = 0;
    bool on_loop = true;
    std::thread worker;
    const int code = app->run(
        [&](App& running) -> Result<void> {
            worker = std::thread([&] {
                for (int i = 1; i <= 10; ++i) {
                    EXPECT_TRUE(running.post_and_wait([&, i] {
                        on_loop = on_loop && running.on_loop_thread();
                        sum += i;
                    }));
                }
                running.exit(9);
            });
            return {};
        },
        [](App&, RunEvent&) {});
    worker.join();
    EXPECT_EQ(code, 9);
    EXPECT_EQ(sum, 55);
    EXPECT_TRUE(on_loop);
}

TEST(WinLoop, AClosurePostedDuringANestedMessageLoopStillRuns) {
    const std::shared_ptr<App> app = make_app();
    std::atomic<bool> reached{false};
    std::thread worker;
    const int code = app->run(
        [&](App& running) -> Result<void> {
            running.post([&] {
                // A loop of its own, as a menu or a message box runs: it dispatches window
                // messages only, so a closure reaches the loop through its window.
                worker = std::thread([&] { running.post([&] { reached = true; }); });
                MSG message{};
                while (!reached && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
                    ::TranslateMessage(&message);
                    ::DispatchMessageW(&message);
                }
                running.exit(4);
            });
            return {};
        },
        [](App&, RunEvent&) {});
    worker.join();
    EXPECT_TRUE(reached);
    EXPECT_EQ(code, 4);
}

TEST(WinLoop, TheEndOfTheUsersSessionRunsTheExitBeforeItsMessageReturns) {
    const std::shared_ptr<App> app = make_app();
    std::atomic<bool> exit_ran{false};
    bool ran_before_return = false;
    bool found = false;
    std::thread session_end;
    const int code = app->run(
        [&](App& running) -> Result<void> {
            session_end = std::thread([&] {
                // Found among the top-level windows: only those hear the session end.
                HWND window = nurvo::os::own_window(L"Nurvo.AppLoop");
                found = window != nullptr;
                if (found) {
                    ::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
                    ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                    ran_before_return = exit_ran.load();
                } else {
                    running.exit(1);
                }
            });
            return {};
        },
        [&](App&, RunEvent& event) {
            if (std::holds_alternative<Exit>(event)) {
                exit_ran = true;
            }
        });
    session_end.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(ran_before_return);
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace nurvo::app
