// What the web engine's processes print becomes log lines: GLib's prefix read for the level and
// domain, the process id and time left out, each distinct line logged once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/captured_log.h"
#include "shell/webview/engine_lines.h"

namespace nurvo::webview {
namespace {

using testing::CapturedLog;
using testing::CapturedRecord;

// read_engine_line accepts GLib's prefix with or without the leading "**" and with or without a
// time. Everything before the message is left out.
TEST(EngineLines, ReadsGlibPrefixesAndPlainLines) {
    struct Case {
        std::string line;
        log::Level level;
        std::string target;
        std::string message;
    };
    // WARNING and CRITICAL map to warn, Message to info, ERROR to error and DEBUG to debug. The
    // domain becomes the target, or "glib" when the prefix has none. A line without a valid prefix
    // is logged whole, trimmed, at info under "WebKit".
    const std::vector<Case> cases = {
        {"** (WebKitWebProcess:24406): WARNING **: 07:51:01.630: Unable to get session D-Bus "
         "address",
         log::Level::warn, "glib", "Unable to get session D-Bus address"},
        {"(WebKitWebProcess:9): GLib-GIO-CRITICAL **: 10:00:00.001: g_object_unref: assertion",
         log::Level::warn, "GLib-GIO", "g_object_unref: assertion"},
        {"(WebKitNetworkProcess:77): libsoup-Message **: 23:59:59.999: a note", log::Level::info,
         "libsoup", "a note"},
        {"(process:5): Gtk-ERROR **: cannot open display", log::Level::error, "Gtk",
         "cannot open display"},
        {"(WebKitWebProcess:1): GStreamer-DEBUG **: 00:00:01.000: pads", log::Level::debug,
         "GStreamer", "pads"},
        {"WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be degraded "
         "unless gst-plugins-bad is installed.",
         log::Level::info, "WebKit",
         "WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be degraded "
         "unless gst-plugins-bad is installed."},
        // Shaped like GLib's prefix but not one: the whole line, as printed.
        {"(a): b-NOTALEVEL **: c", log::Level::info, "WebKit", "(a): b-NOTALEVEL **: c"},
        {"  trailing space and a carriage return \r", log::Level::info, "WebKit",
         "trailing space and a carriage return"},
    };
    for (const Case& c : cases) {
        const std::optional<EngineLine> read = read_engine_line(c.line);
        ASSERT_TRUE(read) << c.line;
        EXPECT_EQ(read->level, c.level) << c.line;
        EXPECT_EQ(read->target, c.target) << c.line;
        EXPECT_EQ(read->message, c.message) << c.line;
    }
    // A blank line or a line of only whitespace yields nothing at all.
    for (const char* blank : {"", " ", "\r", "\t "}) {
        EXPECT_FALSE(read_engine_line(blank)) << '"' << blank << '"';
    }
}

// This joins each record as "target: message" so one vector comparison checks both parts.
std::vector<std::string> messages(const std::vector<CapturedRecord>& records) {
    std::vector<std::string> found;
    for (const CapturedRecord& record : records) {
        found.push_back(record.target + ": " + record.message);
    }
    return found;
}

// EngineLines keeps a partial line across feeds and skips blank lines. The two "no bus" warnings
// differ only in process id and time, which are left out, so they count as one line.
TEST(EngineLines, EachDistinctLineIsLoggedOnceWhateverTheChunks) {
    const std::string vtt =
        "WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be degraded unless "
        "gst-plugins-bad is installed.\n";
    // As a web process prints while three videos are shown, with GLib's blank line before each
    // warning, two process ids and two times.
    const std::string printed =
        vtt + "\n** (WebKitWebProcess:41): WARNING **: 07:51:01.630: no bus\n" + vtt + vtt +
        "\n** (WebKitWebProcess:97): WARNING **: 08:02:11.004: no bus\n" +
        "a last line without its end";
    const std::vector<std::string> expected = {
        "WebKit: WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be "
        "degraded unless gst-plugins-bad is installed.",
        "glib: no bus", "WebKit: a last line without its end"};
    // The chunk sizes are one byte, seven bytes and the whole text at once. The result must not
    // depend on where the cuts fall.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, printed.size()}) {
        CapturedLog& log = CapturedLog::fresh();
        EngineLines lines;
        for (std::size_t at = 0; at < printed.size(); at += chunk) {
            lines.feed(std::string_view(printed).substr(at, chunk));
        }
        // Before finish only two lines are logged, because the last line has no end yet and stays
        // buffered.
        EXPECT_EQ(messages(log.records()).size(), 2U) << "chunks of " << chunk;
        // finish logs the buffered last line even though it has no newline.
        lines.finish();
        EXPECT_EQ(messages(log.records()), expected) << "chunks of " << chunk;
    }
}

// A line longer than longest_line is cut into pieces of that length. With 2L+10 x's, the first
// piece of L x's is logged and the second, equal piece is dropped as a repeat. The remaining 10
// x's join "y" at the newline.
TEST(EngineLines, AnEndlessLineIsLoggedInPiecesOfTheLongestLine) {
    CapturedLog& log = CapturedLog::fresh();
    EngineLines lines;
    const std::string endless(EngineLines::longest_line * 2 + 10, 'x');
    lines.feed(endless);
    lines.feed("y\n");
    const std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2U);  // two whole pieces; the second equal piece is not repeated
    EXPECT_EQ(records[0].message.size(), EngineLines::longest_line);
    EXPECT_EQ(records[1].message, std::string(10, 'x') + "y");
}

TEST(EngineLines, LinesBeyondTheRememberedOnesAreLoggedEachTime) {
    CapturedLog& log = CapturedLog::fresh();
    EngineLines lines;
    for (std::size_t n = 0; n < EngineLines::remembered_lines; ++n) {
        // These feeds fill the memory of distinct lines exactly.
        lines.feed("line " + std::to_string(n) + "\n");
    }
    lines.feed("line 0\nnew\nnew\n");
    const std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), EngineLines::remembered_lines + 2);
    EXPECT_EQ(records.back().message, "new");
}

}  // namespace
}  // namespace nurvo::webview
