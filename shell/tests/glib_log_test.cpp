// GLib's messages, from GTK and the other libraries that log through it, reach the program's log
// under their domain and not standard error.
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "shell/gtk/glib_log.h"

namespace nurvo::app::gtk {
namespace {

using testing::CapturedLog;
using testing::CapturedRecord;

TEST(GlibLog, MessagesBecomeLinesOfTheLogUnderTheirDomain) {
    ::unsetenv("G_MESSAGES_DEBUG");
    route_glib_log();
    struct Case {
        const char* domain;
        GLogLevelFlags level;
        bool kept;
        log::Level ours;
        std::string target;
    };
    const Case cases[] = {
        {"Gtk", G_LOG_LEVEL_WARNING, true, log::Level::warn, "Gtk"},
        {"GLib-GObject", G_LOG_LEVEL_CRITICAL, true, log::Level::warn, "GLib-GObject"},
        {"WebKit", G_LOG_LEVEL_MESSAGE, true, log::Level::info, "WebKit"},
        {nullptr, G_LOG_LEVEL_WARNING, true, log::Level::warn, "glib"},
        // GLib drops infos and debug messages unless G_MESSAGES_DEBUG asks for them.
        {"Gdk", G_LOG_LEVEL_INFO, false, log::Level::info, "Gdk"},
        {"Gdk", G_LOG_LEVEL_DEBUG, false, log::Level::debug, "Gdk"},
    };
    for (const Case& c : cases) {
        CapturedLog& log = CapturedLog::fresh();
        ::testing::internal::CaptureStderr();
        g_log(c.domain, c.level, "a %s message", "library's");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.target;
        const std::vector<CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), c.kept ? 1U : 0U) << c.target << " " << c.level;
        if (c.kept) {
            EXPECT_EQ(records[0].level, c.ours) << c.target;
            EXPECT_EQ(records[0].target, c.target);
            EXPECT_EQ(records[0].message, "a library's message");
        }
    }

    // Asked for by G_MESSAGES_DEBUG, a debug message is kept at debug.
    ::setenv("G_MESSAGES_DEBUG", "Gdk", 1);
    CapturedLog& log = CapturedLog::fresh();
    g_log_structured("Gdk", G_LOG_LEVEL_DEBUG, "MESSAGE", "structured %d", 42);
    const std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, log::Level::debug);
    EXPECT_EQ(records[0].target, "Gdk");
    EXPECT_EQ(records[0].message, "structured 42");
    ::unsetenv("G_MESSAGES_DEBUG");
}

}  // namespace
}  // namespace nurvo::app::gtk
