// The application on GTK, on a private X server: closures posted from other threads, the exit
// code, SIGTERM as an exit request (also one that came before the loop ran), and the start
// without a display.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtk/gtk.h>

#include "core/os/std_error.h"
#include "media/linux/testing/xvfb_server.h"
#include "shell/app.h"

namespace nurvo::app {
namespace {

class GtkLoopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = nurvo::testing::XvfbServer::start();
        ASSERT_TRUE(started) << started.error().message;
        display_server() = std::move(*started);
        setenv("DISPLAY", display_server()->display().c_str(), 1);
    }
    static void TearDownTestSuite() { display_server().reset(); }

    static std::unique_ptr<nurvo::testing::XvfbServer>& display_server() {
        static std::unique_ptr<nurvo::testing::XvfbServer> server;
        return server;
    }

    static std::shared_ptr<App> make_app() {
        auto loop = native_loop();
        EXPECT_TRUE(loop) << loop.error().message;
        return App::create(std::move(*loop));
    }
};

TEST_F(GtkLoopTest, ClosuresFromAnotherThreadRunOnTheGtkThreadAndTheCodeComesBack) {
    const std::shared_ptr<App> app = make_app();
    int sum = 0;
    bool saw_gtk_thread = true;
    std::thread worker;
    const int code = app->run(
        [&](App& running) -> Result<void> {
            worker = std::thread([&] {
                for (int i = 1; i <= 10; ++i) {
                    EXPECT_TRUE(running.post_and_wait([&, i] {
                        // GTK calls are allowed here: this is the thread that owns its context.
                        saw_gtk_thread = saw_gtk_thread && running.on_loop_thread() &&
                                         g_main_context_is_owner(g_main_context_default());
                        sum += i;
                    }));
                }
                running.exit(5);
            });
            return {};
        },
        [](App&, RunEvent&) {});
    worker.join();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(sum, 55);
    EXPECT_TRUE(saw_gtk_thread);
    // GTK left the process in the C locale: numbers keep their dot.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(GtkLoopTest, SigtermAsksForExitWithCodeZeroAndExitComesLast) {
    const std::shared_ptr<App> app = make_app();
    std::vector<std::string> events;
    const int code = app->run(
        [](App&) -> Result<void> {
            std::raise(SIGTERM);
            return {};
        },
        [&](App&, RunEvent& event) {
            if (auto* requested = std::get_if<ExitRequested>(&event)) {
                events.push_back("requested " + std::to_string(requested->code().value_or(-1)));
            } else {
                events.push_back("exit " + std::to_string(std::get<Exit>(event).code));
            }
        });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"requested 0", "exit 0"}));
}

// A signal that comes while the recorder starts, before its loop runs, is kept: the loop asks
// for the exit once it runs. Ctrl+C is ignored at first, as in a shell's background job.
TEST_F(GtkLoopTest, AnExitSignalBeforeTheLoopRunsIsKeptForIt) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        if (signal_number == SIGINT) {
            std::signal(SIGINT, SIG_IGN);
        }
        hold_exit_signals();
        std::raise(signal_number);
        const std::shared_ptr<App> app = make_app();
        std::vector<std::string> events;
        const int code = app->run([](App&) -> Result<void> { return {}; },
                                  [&](App&, RunEvent& event) {
                                      if (std::holds_alternative<ExitRequested>(event)) {
                                          events.emplace_back("requested");
                                      } else {
                                          events.emplace_back("exit");
                                      }
                                  });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(events, (std::vector<std::string>{"requested", "exit"}));
    }
}

TEST(GtkLoopDeathTest, WithoutADisplayTheLoopCannotStartAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            auto loop = native_loop();
            os::write_standard_error(loop ? std::string("started") : loop.error().message);
            std::exit(loop ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "^Nurvo needs an X display: DISPLAY is not set or cannot be opened \\(scripts/run "
        "starts a virtual one\\)$");
}

}  // namespace
}  // namespace nurvo::app
