// Opening the window over a fake host: built hidden in the remembered colours with its build
// object, brought to the front when it exists, shown by the fallback only when its page did not
// show it, and a build failure logged with the next open trying again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/testing/queue_loop.h"
#include "shell/window/testing/fake_window.h"
#include "shell/window/window.h"

namespace nurvo::window {
namespace {

using namespace std::chrono_literals;

using window_testing::FakeWindow;

// Records each spec it builds and keeps the last window built, which find returns for "main". A
// set failure is consumed by the next build, so only that one build fails. Its clock formats show
// up as "hour12":false and "dayFirst":true in the init script.
class FakeHost final : public WindowHost {
  public:
    std::vector<WindowSpec> built;
    std::shared_ptr<FakeWindow> window;
    std::optional<std::string> failure;

    Result<std::shared_ptr<Window>> build(const WindowSpec& spec) override {
        if (failure) {
            std::string text = *failure;
            failure.reset();
            return fail(std::move(text));
        }
        built.push_back(spec);
        window = std::make_shared<FakeWindow>();
        return std::shared_ptr<Window>(window);
    }
    std::shared_ptr<Window> find(std::string_view label) override {
        return label == "main" ? window : nullptr;
    }
    std::optional<std::string> time_format() override { return "HH:mm"; }
    std::optional<std::string> date_format() override { return "dd.MM.yyyy"; }
};

// Wires Windows to the fake host and a temporary data folder. Its sleep checks the 3000 ms delay
// and counts calls, and its run_fallback only collects fallbacks for run to start.
struct Fixture {
    testing::TempDir data;
    std::shared_ptr<app::App> app = app::App::create(std::make_unique<app::testing::QueueLoop>());
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);
    // The fallbacks started, run by the test after `first` (their posts then come before the
    // test's own last post).
    std::vector<std::function<void()>> fallbacks;
    Windows windows;

    Fixture() {
        windows.host = host;
        windows.data_dir = data.path();
        windows.pages_origin = "app://localhost";
        windows.title = "Nurvo";
        windows.build.key = "production";
        windows.build.name = "Nurvo";
        windows.build.version = "1.1.0";
        windows.sleep = [sleeps = sleeps](std::chrono::milliseconds delay) {
            EXPECT_EQ(delay, 3000ms);
            ++*sleeps;
        };
        // Captures this, so the Fixture must outlive the collected fallbacks; run executes them
        // before it returns.
        windows.run_fallback = [this](std::function<void()> fallback) {
            fallbacks.push_back(std::move(fallback));
        };
    }

    // Runs the loop: `first` on it, then the fallbacks (on another thread), then `then`.
    void run(const std::function<void(app::App&)>& first,
             const std::function<void(app::App&)>& then = {}) {
        std::thread helper;
        app->run(
            [&](app::App& running) -> Result<void> {
                first(running);
                // Only the fallbacks collected during first are copied. Each one sleeps and posts,
                // and the exit post is queued after all of them, so their posted checks run on the
                // loop before it exits.
                helper = std::thread([&, jobs = fallbacks, app = app] {
                    for (const auto& fallback : jobs) {
                        fallback();  // sleeps, then posts to the loop
                    }
                    app->post([&, app] {
                        if (then) {
                            then(*app);
                        }
                        app->exit(0);
                    });
                });
                return {};
            },
            [](app::App&, app::RunEvent&) {});
        // The helper has made its final post by the time run returns, so the join cannot wait on
        // the loop.
        helper.join();
    }
};

int count(const std::vector<std::string>& calls, std::string_view call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The file's "light\n" gives the light background. Nothing marks the window visible, so the
// fallback finds it hidden, warns and shows it.
TEST(Window, IsBuiltHiddenInTheRememberedColoursAndShownByTheFallback) {
    auto& log = testing::CapturedLog::fresh();
    Fixture f;
    testing::write_file(f.data / "window-theme", "light\n");
    f.run([&](app::App& app) { open(app, f.windows); });

    ASSERT_EQ(f.host->built.size(), 1U);
    const WindowSpec& spec = f.host->built[0];
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.url, "app://localhost/library.html");
    EXPECT_EQ(spec.title, "Nurvo");
    EXPECT_TRUE(spec.hidden);
    EXPECT_FALSE(spec.decorated);
    EXPECT_EQ(spec.background, light_colour);
    EXPECT_EQ(spec.inner_size.width, 1440);
    EXPECT_EQ(spec.inner_size.height, 900);
    EXPECT_EQ(spec.minimum_inner_size.width, 960);
    EXPECT_EQ(spec.minimum_inner_size.height, 640);
    EXPECT_EQ(spec.init_script,
              "window.NURVO_BUILD = {\"account\":false,\"dayFirst\":true,\"discord\":false,"
              "\"hour12\":false,\"key\":\"production\",\"name\":\"Nurvo\",\"version\":\"1.1.0\"};");
    EXPECT_EQ(spec.browser_arguments,
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
              "SpareRendererForSitePerProcess --disable-pinch --overscroll-history-navigation=0");
    // Navigation stays within the pages origin, and a host that merely begins with the same text
    // is refused. Every new window is refused, even for a page URL.
    EXPECT_TRUE(spec.on_navigation("app://localhost/library.html"));
    EXPECT_FALSE(spec.on_navigation("app://localhost.evil/"));
    EXPECT_FALSE(spec.on_new_window("app://localhost/library.html"));

    // Native feel first (posted right after the build), then the fallback's show.
    EXPECT_EQ(f.host->window->calls,
              (std::vector<std::string>{"native feel", "show", "unminimize", "foreground"}));
    // One build started exactly one fallback, and so one sleep.
    EXPECT_EQ(f.sleeps->load(), 1);
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
        return r.level == log::Level::warn && r.target == "Nurvo::window" &&
               r.message == "window shown by the 3 s fallback (no ui_ready from the page)";
    }));
}

// Marking it visible inside first, before the fallback's post runs, makes that check return
// without showing or warning.
TEST(Window, APageThatShowedItselfLeavesTheFallbackNothingToDo) {
    auto& log = testing::CapturedLog::fresh();
    Fixture f;
    f.run([&](app::App& app) {
        open(app, f.windows);
        f.host->window->visible = true;  // the page reported ready
    });
    EXPECT_EQ(f.host->window->calls, (std::vector<std::string>{"native feel"}));
    for (const auto& record : log.records()) {
        EXPECT_NE(record.level, log::Level::warn) << record.message;
    }
    EXPECT_EQ(f.host->built[0].background, dark_colour);  // no theme file: dark
}

// The second open finds the window through host->find, so nothing is built; it is unminimized,
// shown and focused. Being visible by then, it is left alone by the fallback, so each call is
// counted once.
TEST(Window, OpeningAnOpenWindowBuildsNothingAndRestoresIt) {
    Fixture f;
    f.run([&](app::App& app) {
        open(app, f.windows);
        f.host->window->visible = true;
        f.host->window->minimized = true;
        open(app, f.windows);
    });
    EXPECT_EQ(f.host->built.size(), 1U);
    EXPECT_FALSE(f.host->window->minimized);
    EXPECT_EQ(count(f.host->window->calls, "unminimize"), 1);
    EXPECT_EQ(count(f.host->window->calls, "foreground"), 1);
    EXPECT_EQ(count(f.host->window->calls, "flash"), 0);
}

TEST(Window, AWindowTheSystemWillNotFocusFlashes) {
    Fixture f;
    f.run([&](app::App& app) {
        open(app, f.windows);
        // A refused foreground on the second open leads to exactly one flash.
        f.host->window->foreground = Foreground::refused;
        open(app, f.windows);
    });
    // The second open showed it, so the fallback has nothing to do.
    EXPECT_EQ(count(f.host->window->calls, "flash"), 1);
}

// The first build fails, logs an error and starts no fallback, so no sleep happens. The second
// open builds and starts one.
TEST(Window, AFailedBuildIsLoggedWithoutFallbackAndTheNextOpenTriesAgain) {
    auto& log = testing::CapturedLog::fresh();
    Fixture f;
    f.host->failure = "the WebView2 runtime is not available (no loader)";
    f.run([&](app::App& app) {
        open(app, f.windows);
        EXPECT_TRUE(f.host->built.empty());
        EXPECT_EQ(f.sleeps->load(), 0);
        open(app, f.windows);
    });
    EXPECT_EQ(f.host->built.size(), 1U);
    EXPECT_EQ(f.sleeps->load(), 1);
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, log::Level::error);
    EXPECT_EQ(records[0].target, "Nurvo::window");
    EXPECT_EQ(records[0].message,
              "cannot open the Nurvo window: the WebView2 runtime is not available (no loader)");
}

TEST(Window, AClosedWindowGetsNothingFromItsFallback) {
    Fixture f;
    std::shared_ptr<std::vector<std::string>> calls;
    f.run([&](app::App& app) {
        open(app, f.windows);
        // The record is held separately so it can still be read after the window's last owner is
        // dropped.
        calls = f.host->window->record;
        // Only weak handles remain, so the native-feel post and the fallback's check both find the
        // window gone and record nothing.
        f.host->window.reset();  // closed by the user before anything posted ran
    });
    EXPECT_TRUE(calls->empty());
}

TEST(Window, TheMemoryTargetFollowsTheWindowsEvents) {
    Fixture f;
    // The process-wide level is reset so state from earlier tests cannot change the counts.
    process_memory_level() = false;
    f.windows.game_detected = [] { return std::optional<bool>(true); };
    f.run([&](app::App& app) {
        open(app, f.windows);
        f.host->window->visible = true;
        f.host->window->minimized = true;
        // The repeated resize while minimized yields "low" only once, and focusing after restoring
        // yields "normal" once.
        f.host->built[0].on_event(WindowEventKind::resized);
        f.host->built[0].on_event(WindowEventKind::resized);
        f.host->window->minimized = false;
        f.host->built[0].on_event(WindowEventKind::focused);  // focused: normal
    });
    EXPECT_EQ(count(f.host->window->calls, "low"), 1);
    EXPECT_EQ(count(f.host->window->calls, "normal"), 1);
}

// Without Windows state in the app, open logs one info record and builds nothing.
TEST(Window, WithoutWindowsStateOpeningOnlyLogs) {
    auto& log = testing::CapturedLog::fresh();
    Fixture f;
    f.run([&](app::App& app) { open(app); });
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].message, "no window in this build yet");
}

}  // namespace
}  // namespace nurvo::window
