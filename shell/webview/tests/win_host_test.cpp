// The WebView2 host without a runtime (no WebView2Loader.dll beside the test): opening the
// window logs why it cannot be built, starts no fallback, and the next open tries again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/testing/queue_loop.h"
#include "shell/webview/native_host.h"
#include "shell/window/window.h"

namespace nurvo::webview {
namespace {

TEST(WebView2Host, WithoutARuntimeTheWindowIsNotBuiltAndTheNextOpenRetries) {
    // A fresh capture, so the count at the end sees only records from this test.
    auto& log = testing::CapturedLog::fresh();
    testing::TempDir data;
    const auto app = app::App::create(std::make_unique<app::testing::QueueLoop>());
    // The window's sleep hook only counts its calls. The test expects it never to be called, so a
    // failed open must not wait before returning.
    std::atomic<int> sleeps{0};
    app->run(
        [&](app::App& running) -> Result<void> {
            HostOptions options;
            options.data_dir = data.path();
            options.origins = windows_origins();
            const std::shared_ptr<WebViewHost> host = make_native_host(options);
            window::Windows windows;
            windows.host = host;
            windows.data_dir = data.path();
            windows.pages_origin = windows_origins().pages;
            windows.title = "Nurvo";
            windows.sleep = [&](std::chrono::milliseconds) { ++sleeps; };
            // The test opens twice. Each open must try to build the window again instead of
            // reusing the first failure; that is why two error records are expected below.
            window::open(running, windows);
            window::open(running, windows);
            // Neither open registers a "main" window with the host.
            EXPECT_EQ(windows.host->find("main"), nullptr);
            // Emitting with no window open still reports success; the event simply reaches no one.
            EXPECT_TRUE(host->emit("nurvo://warning", "\"buffer_reset\""));  // no window: fine
            // Without this exit, app->run would not return.
            running.exit(0);
            return {};
        },
        [](app::App&, app::RunEvent&) {});
    EXPECT_EQ(sleeps.load(), 0);
    const auto records = log.records();
    // Only an error record whose target and full message match counts as a failure.
    const auto failures = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.level == log::Level::error && r.target == "Nurvo::window" &&
               r.message ==
                   "cannot open the Nurvo window: the WebView2 runtime is not available (no "
                   "WebView2Loader.dll beside Nurvo.exe)";
    });
    // Two failures, one per open. If the failure were cached, this count would be 1.
    EXPECT_EQ(failures, 2);
}

}  // namespace
}  // namespace nurvo::webview
