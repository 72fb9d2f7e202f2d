// The pages' log lines through the handler: the level chosen by exact words, the message cut to
// 2000 scalar values without splitting one, and control characters written escaped.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.h"
#include "core/testing/captured_log.h"
#include "shell/dispatch/log_ui.h"
#include "shell/dispatch/tests/bridge.h"

namespace nurvo::dispatch {
namespace {

std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

std::string repeat(std::string_view text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

TEST(LogUi, WritesOneLineAtTheChosenLevel) {
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    struct Case {
        std::string level;
        std::string message;
        std::string line;  // LEVEL target text
    };
    const Case cases[] = {
        {"warn", std::string(2500, 'w'), "WARN Nurvo::library ui: " + std::string(2000, 'w')},
        {"Warn", "capital", "INFO Nurvo::library ui: capital"},
        {"error", "e", "ERROR Nurvo::library ui: e"},
        {"warn ", "padded", "INFO Nurvo::library ui: padded"},
        {"debug", "d", "INFO Nurvo::library ui: d"},
        {"", "", "INFO Nurvo::library ui: "},
        // The cut counts scalar values: the face that is the 2000th stays whole.
        {"info", std::string(1999, 'a') + face + face,
         "INFO Nurvo::library ui: " + std::string(1999, 'a') + face},
        {"info", repeat(face, 2001), "INFO Nurvo::library ui: " + repeat(face, 2000)},
        // A page's text cannot start lines of its own.
        {"info", "a\r\nERROR forged\tb\x1b\x7f",
         "INFO Nurvo::library ui: a\\r\\nERROR forged\\u{9}b\\u{1b}\x7f"},
        {"info", std::string("nul\0end", 7), "INFO Nurvo::library ui: nul\\u{0}end"},
    };
    testing::Bridge bridge;
    for (const Case& c : cases) {
        nurvo::testing::CapturedLog& log = nurvo::testing::CapturedLog::fresh();
        const testing::Answered answer =
            bridge.call("log_ui", "{\"level\":" + json_string(c.level) +
                                      ",\"message\":" + json_string(c.message) + "}");
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.json, "null");
        const std::vector<nurvo::testing::CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), 1U) << c.level;
        EXPECT_EQ(std::string(log::level_name(records[0].level)) + " " + records[0].target + " " +
                      records[0].message,
                  c.line)
            << c.level;
    }
}

TEST(LogUi, EscapingComesAfterTheCut) {
    // 2000 line feeds become 4000 bytes of text and nothing more.
    EXPECT_EQ(ui_log_text(std::string(2100, '\n')), repeat("\\n", 2000));
}

}  // namespace
}  // namespace nurvo::dispatch
