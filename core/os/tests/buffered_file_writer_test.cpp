#include "core/os/buffered_file_writer.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::os {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(OutputFile, CreatesTruncatesAndSyncs) {
    TempDir dir;
    const auto path = dir / "out.bin";
    write_file(path, "old content that must go");
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all(bytes_of("new")));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->is_open());
    EXPECT_TRUE(file->close()) << "closing twice is harmless";
    EXPECT_EQ(read_file(path), "new");

    auto missing = OutputFile::create(dir / "no" / "such" / "file");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found()) << missing.error().message;
}

TEST(BufferedFileWriter, GathersSmallWritesAndPassesLargeOnes) {
    struct Step {
        std::string_view bytes;
        std::size_t on_disk_after;  // file size after this write, before any flush
    };
    // Capacity 8: writes gather until one would overflow; one of 8 or more goes straight
    // through after the buffer is emptied.
    const Step steps[] = {
        {"abc", 0},         {"defgh", 0},  // exactly full: still buffered
        {"i", 8},                          // overflow: the 8 go out, "i" waits
        {"0123456789", 19},                // large: flush "i", then write directly
        {"", 19},           {"xy", 19},   {"12345678", 29},  // exactly the capacity: direct
    };
    TempDir dir;
    const auto path = dir / "out.bin";
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file);
    BufferedFileWriter writer(std::move(*file), 8);
    std::string expected;
    for (const Step& step : steps) {
        ASSERT_TRUE(writer.write(bytes_of(step.bytes)));
        expected += step.bytes;
        EXPECT_EQ(read_file(path).size(), step.on_disk_after) << step.bytes;
    }
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(read_file(path), expected);
}

#ifndef _WIN32
TEST(BufferedFileWriter, WriteFailuresReachTheCaller) {
    // /dev/full accepts the open and refuses every write with "no space left on device".
    auto file = OutputFile::create("/dev/full");
    ASSERT_TRUE(file) << file.error().message;
    BufferedFileWriter writer(std::move(*file), 4);
    ASSERT_TRUE(writer.write(bytes_of("ab"))) << "buffered, nothing written yet";
    auto failed = writer.write(bytes_of("cdef"));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("(os error 28)"), std::string::npos)
        << failed.error().message;
    auto direct = writer.write(bytes_of("0123456789"));
    ASSERT_FALSE(direct);
}
#endif

}  // namespace
}  // namespace nurvo::os
