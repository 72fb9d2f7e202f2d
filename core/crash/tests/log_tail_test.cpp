/*
 * Tests log_tail on real files in a temporary folder, and log_tail_of through a TailReader whose
 * size and read callbacks are faked. Together they cover the 60-line cap, CR LF endings, invalid
 * bytes, dropping a cut first line, the bounded read window and a failing read.
 */
#include "core/crash/log_tail.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::crash {
namespace {

using testing::TempDir;
using testing::write_file;

std::string numbered_lines(int count, std::string_view ending = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line " + std::to_string(i);
        text += ending;
    }
    return text;
}

TEST(LogTail, Lines) {
    const TempDir folder;
    const auto tail_of = [&](std::string_view content) {
        write_file(folder / "nurvo.log", content);
        return log_tail(folder / "nurvo.log");
    };
    EXPECT_TRUE(log_tail(folder / "missing.log").empty());
    EXPECT_EQ(tail_of(numbered_lines(60)).size(), 60U) << "exactly 60: all of them";
    const std::vector<std::string> last = tail_of(numbered_lines(61));
    ASSERT_EQ(last.size(), 60U);
    EXPECT_EQ(last.front(), "line 2");
    EXPECT_EQ(tail_of("a\r\nb\r\nc"), (std::vector<std::string>{"a", "b", "c"}))
        << "CR LF ends a line; the last line needs no line feed";
    // The invalid byte 0xFF comes back as the three bytes of U+FFFD.
    EXPECT_EQ(tail_of("bad \xff byte\n"), std::vector<std::string>{"bad \xEF\xBF\xBD byte"});

    // Longer than 256 KiB: the first line of the read may be cut, so it is dropped.
    std::string big(300 * 1024, 'x');
    // The 300 KiB run of 'x' is longer than the read window, so the read starts inside it and only
    // "last" survives.
    big += "\nlast\n";
    const std::vector<std::string> cut = tail_of(big);
    EXPECT_EQ(cut, std::vector<std::string>{"last"});
}

TEST(LogTail, AHugeLogIsReadOnlyAtItsEnd) {
    constexpr std::uint64_t size = 50ULL * 1024 * 1024;
    std::uint64_t bytes_read = 0;
    // The fake reports a 50 MiB file and fills each requested range with 100-byte lines (a '\n' at
    // every offset ending in 99), counting every byte it hands out.
    const TailReader reader{
        [&]() -> Result<std::uint64_t> { return size; },
        [&](std::uint64_t offset, std::span<std::uint8_t> bytes) -> Result<void> {
            bytes_read += bytes.size();
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = (offset + i) % 100 == 99 ? '\n' : 'a';  // 100-byte lines
            }
            return {};
        }};
    const std::vector<std::string> lines = log_tail_of(reader);
    // Only the tail window of log_tail_bytes is requested, not the whole 50 MiB.
    EXPECT_LE(bytes_read, log_tail_bytes);
    EXPECT_EQ(lines.size(), 60U);
    EXPECT_EQ(lines.back(), std::string(99, 'a'));

    const TailReader failing{
        []() -> Result<std::uint64_t> { return 10; },
        [](std::uint64_t, std::span<std::uint8_t>) -> Result<void> { return fail("read failed"); }};
    // A read that fails gives an empty tail instead of an error.
    EXPECT_TRUE(log_tail_of(failing).empty());
}

}  // namespace
}  // namespace nurvo::crash
