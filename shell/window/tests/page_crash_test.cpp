// A window whose page process ends: reloaded, unless it ended within 10 s of the last end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/testing/captured_log.h"
#include "shell/window/page_crash.h"

namespace nurvo::window {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PageCrashes, ReloadsUnlessTheLastEndWasWithinTenSeconds) {
    struct Case {
        const char* name;
        std::vector<Clock::duration> ends;  // after the start
        std::vector<PageCrashStep> steps;
    };
    const Case cases[] = {
        {"one end", {5s}, {PageCrashStep::reload}},
        {"again after 9.9 s", {0s, 9900ms}, {PageCrashStep::reload, PageCrashStep::close}},
        {"again after exactly 10 s", {0s, 10s}, {PageCrashStep::reload, PageCrashStep::reload}},
        {"again after a minute", {0s, 60s}, {PageCrashStep::reload, PageCrashStep::reload}},
        // Each end counts from the one before it, reloaded or not.
        {"ends every 6 s",
         {0s, 6s, 12s},
         {PageCrashStep::reload, PageCrashStep::close, PageCrashStep::close}},
        {"a quiet spell between",
         {0s, 3s, 20s},
         {PageCrashStep::reload, PageCrashStep::close, PageCrashStep::reload}},
    };
    const Clock::time_point start = Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageCrashes crashes;
        std::vector<PageCrashStep> steps;
        for (const Clock::duration at : c.ends) {
            steps.push_back(crashes.ended("crashed", start + at));
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(PageCrashes, EachEndIsOneWarningWithItsReason) {
    testing::CapturedLog& log = testing::CapturedLog::fresh();
    PageCrashes crashes;
    const Clock::time_point start = Clock::now();
    crashes.ended("crashed", start);
    crashes.ended("ran out of memory", start + 1s);
    const std::vector<testing::CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2U);
    for (const testing::CapturedRecord& record : records) {
        EXPECT_EQ(record.level, log::Level::warn);
        EXPECT_EQ(record.target, "Nurvo::window");
    }
    EXPECT_EQ(records[0].message,
              "webview: the page's process ended (crashed); loading the page again");
    EXPECT_EQ(records[1].message,
              "webview: the page's process ended again within 10 s (ran out of memory); closing "
              "the window, the next show builds it anew");
}

TEST(PageCrashes, WebView2FailuresByKind) {
    struct Case {
        std::int32_t kind;
        std::optional<PageCrashStep> step;
        const char* message;
    };
    const Case cases[] = {
        {0, PageCrashStep::close,
         "webview: the browser process ended; closing the window, the next show builds it anew"},
        {1, PageCrashStep::reload,
         "webview: the page's process ended (ended); loading the page again"},
        {2, PageCrashStep::reload,
         "webview: the page's process ended (stopped answering); loading the page again"},
        {3, std::nullopt, "webview: a frame's process ended; the runtime starts it again"},
        {6, std::nullopt, "webview: the GPU process ended; the runtime starts it again"},
        {9, std::nullopt, "webview: a process of the web view ended; the runtime starts it again"},
        {42, std::nullopt, "webview: a process of the web view ended; the runtime starts it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        testing::CapturedLog& log = testing::CapturedLog::fresh();
        PageCrashes crashes;
        EXPECT_EQ(crashes.failed(webview2_process_failure(c.kind), Clock::now()), c.step);
        const std::vector<testing::CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].level, log::Level::warn);
        EXPECT_EQ(records[0].message, c.message);
    }
    // A helper's end does not count towards the page's: the page's next end reloads.
    PageCrashes crashes;
    const Clock::time_point start = Clock::now();
    crashes.failed(webview2_process_failure(6), start);
    EXPECT_EQ(crashes.failed(webview2_process_failure(1), start + 1s), PageCrashStep::reload);
    EXPECT_EQ(crashes.failed(webview2_process_failure(2), start + 2s), PageCrashStep::close);
}

}  // namespace
}  // namespace nurvo::window
