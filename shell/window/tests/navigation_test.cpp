// The navigation and new-window filters and the short form of URLs in their log lines.
#include <gtest/gtest.h>

#include <string>

#include "core/testing/captured_log.h"
#include "shell/window/navigation.h"

namespace nurvo::window {
namespace {

TEST(Navigation, OnlyThePagesOriginFollowedByASlashPasses) {
    struct Case {
        const char* url;
        bool allowed;
        const char* logged;  // the short form in the warning
    };
    const Case cases[] = {
        {"app://localhost/library.html", true, nullptr},
        {"app://localhost/", true, nullptr},
        {"app://localhost", false, "app://localhost/\u2026"},
        {"app://localhost.evil/", false, "app://localhost.evil/\u2026"},
        {"app://localhost:8080/", false, "app://localhost/\u2026"},
        {"https://example.com/x?y", false, "https://example.com/\u2026"},
        {"https://user:secret@example.com:8443/p#f", false, "https://example.com/\u2026"},
        {"file:///etc/passwd", false, "file:\u2026"},
        {"about:blank", false, "about:\u2026"},
        {"data:text/html,x", false, "data:\u2026"},
    };
    for (const Case& c : cases) {
        auto& log = testing::CapturedLog::fresh();
        EXPECT_EQ(on_navigation(c.url, "app://localhost"), c.allowed) << c.url;
        const auto records = log.records();
        if (c.allowed) {
            EXPECT_TRUE(records.empty()) << c.url;
            continue;
        }
        ASSERT_EQ(records.size(), 1U) << c.url;
        EXPECT_EQ(records[0].level, log::Level::warn);
        EXPECT_EQ(records[0].target, "Nurvo::window");
        EXPECT_EQ(records[0].message,
                  std::string("webview: navigation to ") + c.logged + " blocked");
    }
}

TEST(Navigation, WindowsOriginToo) {
    testing::CapturedLog::fresh();
    EXPECT_TRUE(on_navigation("http://app.localhost/library.html", "http://app.localhost"));
    EXPECT_FALSE(on_navigation("http://app.localhost.evil.com/", "http://app.localhost"));
}

TEST(Navigation, EveryNewWindowIsRefused) {
    for (const char* url : {"app://localhost/library.html", "https://example.com/x?y"}) {
        auto& log = testing::CapturedLog::fresh();
        EXPECT_FALSE(on_new_window(url));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].message, "webview: new window for " + redact_url(url) + " blocked");
    }
}

TEST(Navigation, RedactedForms) {
    EXPECT_EQ(redact_url("http://[::1]:8080/x"), "http://[::1]/\u2026");
    EXPECT_EQ(redact_url("mailto:someone@example.com"), "mailto:\u2026");
    EXPECT_EQ(redact_url("no scheme here"), "\u2026");
}

}  // namespace
}  // namespace nurvo::window
