/*
 * Tests that LineReader turns the chunks of a ScriptedStream into lines. Chunks split or joined at
 * any point give the same lines. A line is cut at the byte limit, and the rest comes back as the
 * next line. Reading pulls no more chunks than the requested line needs.
 */
#include "ipc/line_reader.h"

#include <gtest/gtest.h>

#include "ipc/tests/scripted_stream.h"

namespace nurvo::ipc {
namespace {

using testing::ScriptedStream;

// Reads lines until read_line leaves `line` empty, which happens only at the end of the stream,
// because even an empty line comes back as "\n". Each line keeps its line feed, and every read
// must succeed.
std::vector<std::string> read_all_lines(std::deque<std::string> chunks, std::size_t max_bytes) {
    ScriptedStream stream(std::move(chunks));
    LineReader reader(stream);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        // No deadline: a ScriptedStream never blocks, so a timeout would only hide a hang.
        EXPECT_TRUE(reader.read_line(line, max_bytes, std::nullopt).has_value());
        if (line.empty()) {
            return lines;
        }
        lines.push_back(line);
    }
}

struct LineCase {
    const char* name;
    std::deque<std::string> chunks;
    std::size_t max_bytes;
    std::vector<std::string> lines;
};

// With max_bytes 4, "abcdef\n" gives "abcd" and then "ef\n". "abc\n" is exactly 4 bytes, so it
// stays whole. The 20001-byte line under a 100000 limit shows that a long line is joined over many
// reads.
TEST(LineReader, SplitsAndJoinsChunksIntoLines) {
    const std::string long_line = std::string(20000, 'x') + "\n";
    const LineCase cases[] = {
        {"two lines in one chunk", {"a\nbb\n"}, 100, {"a\n", "bb\n"}},
        {"a line in pieces", {"a", "b", "c\n"}, 100, {"abc\n"}},
        {"last line without a feed", {"a\nrest"}, 100, {"a\n", "rest"}},
        {"empty lines", {"\n\n"}, 100, {"\n", "\n"}},
        {"longer than the buffer", {long_line}, 100000, {long_line}},
        {"cut at the limit, the rest follows", {"abcdef\n"}, 4, {"abcd", "ef\n"}},
        {"limit exactly at the feed", {"abc\nd\n"}, 4, {"abc\n", "d\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all_lines(c.chunks, c.max_bytes), c.lines) << c.name;
    }
}

TEST(LineReader, ReadsNoFurtherThanTheLineNeeds) {
    // The second chunk must stay unread until the second line is asked for: a server blocked
    // on a read it did not need would never answer the first request.
    ScriptedStream stream({"one\n", "two\n"});
    LineReader reader(stream);
    std::string line;
    ASSERT_TRUE(reader.read_line(line, 100, std::nullopt).has_value());
    EXPECT_EQ(line, "one\n");
    // One read means the second chunk was never fetched.
    EXPECT_EQ(stream.reads, 1);
}

}  // namespace
}  // namespace nurvo::ipc
