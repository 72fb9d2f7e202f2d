// The status record's JSON form and the shortening of release notes.
#include "shell/updates/status.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"

namespace nurvo::updates {
namespace {

// Tests the status record's JSON text and the shortening of release notes. A fresh status is
// compared as exact text, which fixes key order, spacing and null for absent values. A filled
// status is parsed back to check that strings are escaped and numbers keep their JSON types.
// shorten_notes keeps whole lines only, at most 30 of them and fewer than 4096 characters. It
// turns CRLF into LF and drops trailing blank lines and spaces.
TEST(UpdateStatusJson, AFreshStatusHasTheTwelveKeysInOrderWithNullForAbsentValues) {
    EXPECT_EQ(to_json(initial_status(true, "production")),
              R"({"enabled":true,"current":"1.1.0","channel":"stable","auto":true,)"
              R"("state":"idle","latest":null,"notes":null,"pct":0,"checked_at":null,)"
              R"("no_release":false,"error":null,"key":"production"})");
    // With updates off, the state starts as "disabled" instead of "idle". The key also selects the
    // channel: "production" gives "stable" and "dev" gives "dev".
    EXPECT_EQ(to_json(initial_status(false, "dev")),
              R"({"enabled":false,"current":"1.1.0","channel":"dev","auto":true,)"
              R"("state":"disabled","latest":null,"notes":null,"pct":0,"checked_at":null,)"
              R"("no_release":false,"error":null,"key":"dev"})");
}

TEST(UpdateStatusJson, PresentValuesAreWrittenWithTheirJsonTypes) {
    UpdateStatus status = initial_status(true, "production");
    status.latest = "1.2.0";
    status.notes = "a \"quoted\"\nline";
    status.pct = 55;
    // The value is above 2^32, so checked_at must be written in full rather than cut to 32 bits.
    status.checked_at = 1'700'000'000'123;
    status.error = "bad";
    const auto tree = json::parse(to_json(status), json::Form::pipe);
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->find("notes")->as_string(), "a \"quoted\"\nline");
    EXPECT_EQ(tree->find("pct")->as_unsigned(), 55u);
    EXPECT_EQ(tree->find("checked_at")->as_unsigned(), 1'700'000'000'123u);
    // Setting values neither adds nor drops keys; there are still twelve.
    EXPECT_EQ(tree->members().size(), 12u);
}

// Builds count lines of `each`, the index and `end`; lines(3, "l") gives "l0\nl1\nl2\n".
std::string lines(int count, std::string_view each, std::string_view end = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text.append(each);
        text.append(std::to_string(i));
        text.append(end);
    }
    return text;
}

TEST(ReleaseNotes, AreShortenedToWholeLinesBelowTheLimits) {
    // A single 4096-character line already reaches the limit and is dropped whole, which leaves
    // nothing. 4095 characters fit, but adding "\nz" would reach 4097, so the z line is dropped.
    const std::string long_line(4096, 'x');
    const std::string almost(4095, 'y');
    struct Case {
        std::string notes;
        std::string kept;
    } cases[] = {
        {"", ""},
        {"one\ntwo", "one\ntwo"},
        {"one\r\ntwo\r\n", "one\ntwo"},
        {"a\rb\n", "a\rb"},  // a carriage return not before a line feed stays
        {lines(40, "l"), lines(30, "l").substr(0, lines(30, "l").size() - 1)},
        {long_line + "\nshort", ""},
        {almost, almost},
        {almost + "\nz", almost},
        {"text  \n\n  \n", "text"},
    };
    // The 40-line case keeps the first 30 lines without the final line feed.
    for (const auto& c : cases) {
        EXPECT_EQ(shorten_notes(c.notes), c.kept) << c.notes.substr(0, 40);
    }
}

}  // namespace
}  // namespace nurvo::updates
