#include "core/os/buffered_file_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A file in memory that notes the ranges it is asked to start writing back, and the syncs.
class NotingFile final : public WritableFile {
  public:
    explicit NotingFile(bool refuse_writeback) : refuse_writeback_(refuse_writeback) {}

    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    Result<std::uint64_t> position() const override { return content.size(); }
    Result<void> seek(std::uint64_t) override { return fail("not here"); }
    Result<void> truncate(std::uint64_t) override { return fail("not here"); }
    Result<void> sync() override {
        ++syncs;
        return {};
    }
    Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) override {
        // Only what is already in the file can be started.
        EXPECT_LE(offset + length, content.size());
        ranges.emplace_back(offset, length);
        return refuse_writeback_ ? fail("not supported") : Result<void>{};
    }
    Result<void> close() override { return {}; }

    std::string content;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    int syncs = 0;

  private:
    bool refuse_writeback_;
};

TEST(BufferedFileWriter, StartsWritebackOfEachStepAsItReachesTheFile) {
    struct Case {
        std::string what;
        std::uint64_t step;
        bool refused;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    };
    // Capacity 8, writes of 3, 5, 1, 10, 2 and 8 bytes: the file receives 8, then 1 and 10
    // (direct), then 2 and 8 (direct), as the gathering test above shows; the last stretch
    // shorter than a step is left to the sync.
    const Case cases[] = {
        {"no step: never", 0, false, {}},
        {"a step of 8: at each 8 bytes or more reached", 8, false, {{0, 8}, {8, 11}, {19, 10}}},
        {"a step of 20", 20, false, {{0, 21}}},
        {"a refused hint changes nothing else", 8, true, {{0, 8}, {8, 11}, {19, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<NotingFile>(c.refused);
        NotingFile& file = *owned;
        BufferedFileWriter writer(std::move(owned), 8, c.step);
        std::string expected;
        for (std::string_view bytes : {"abc", "defgh", "i", "0123456789", "xy", "12345678"}) {
            ASSERT_TRUE(writer.write(bytes_of(bytes)));
            expected += bytes;
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(file.content, expected);
        EXPECT_EQ(file.ranges, c.ranges);
        EXPECT_EQ(file.syncs, 1) << "the hint never replaces the sync";
    }
}

TEST(OutputFile, StartingWritebackKeepsTheContent) {
    TempDir dir;
    const auto path = dir / "out.bin";
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file);
    const std::string block(1 << 20, 'x');
    ASSERT_TRUE(file->write_all(bytes_of(block)));
    EXPECT_TRUE(file->start_writeback(0, block.size()));
    ASSERT_TRUE(file->write_all(bytes_of("end")));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(path), block + "end");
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
