/*
 * Tests the box layer on its own: next_box walks a byte buffer child by child and simply stops at
 * the first header it cannot use, while find_box searches the same way for the first payload of
 * one type. read_box_header works on an open file instead, through a fixture that writes each case
 * to a temporary file. A header that is malformed or reaches past the file fails there with the
 * truncated-box message and the invalid-data kind. An extended size that the file cuts short comes
 * back as the operating system's end-of-file error instead. All buffers are built with the
 * mp4_builder helpers, so sizes below follow from their header lengths.
 */
#include "mux/mp4read/box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/readable_file.h"
#include "core/testing/temp_dir.h"
#include "mux/mp4read/errors.h"
#include "mux/mp4read/tests/mp4_builder.h"

namespace nurvo::mp4read {
namespace {

using testing::box;
using testing::ByteVec;
using testing::join;
using testing::large_box;
using testing::Writer;

// The four type bytes as a string, so expectations can be written as text.
std::string type_of(const Box& b) {
    return std::string(b.type.begin(), b.type.end());
}

// Children as "type:payload-length" in order.
std::vector<std::string> walk(const ByteVec& buffer) {
    std::vector<std::string> seen;
    // The cursor starts at offset 0 of the whole buffer, so the walk covers every top-level child
    // it can parse.
    BoxCursor cursor{buffer, 0};
    // next_box yields none both at the true end and at the first damaged header, so the list
    // simply ends there in either case.
    while (auto child = next_box(cursor)) {
        seen.push_back(type_of(*child) + ":" + std::to_string(child->payload.size()));
    }
    // Once ended, the walk stays ended.
    EXPECT_FALSE(next_box(cursor).has_value());
    return seen;
}

TEST(NextBox, WalksChildrenAndStopsQuietlyAtTheFirstDamage) {
    struct Case {
        const char* what;
        ByteVec buffer;
        std::vector<std::string> children;
    };
    const ByteVec abc = {1, 2, 3};
    // Worked sizes: "size 0 runs to the end" is an 11-byte free box followed by a header of size
    // 0, so mdat takes the 4 bytes left. "64-bit size without room for its header" has only 12
    // bytes where 16 are needed. "size below its header" stops at the size of 7, so the skip box
    // after it is never seen. "runs past the end" claims 9 bytes where 8 remain. "64-bit size that
    // would wrap" claims all ones.
    const Case cases[] = {
        {"plain boxes", join({box("free", abc), box("skip", {})}), {"free:3", "skip:0"}},
        {"size 0 runs to the end",
         join({box("free", abc), Writer().u32(0).text("mdat").u32(7).take()}),
         {"free:3", "mdat:4"}},
        {"64-bit size", join({large_box("mdat", abc), box("free", {})}), {"mdat:3", "free:0"}},
        {"64-bit size without room for its header",
         join({box("free", {}), Writer().u32(1).text("mdat").u32(0).take()}),
         {"free:0"}},
        {"size below its header",
         join({box("free", {}), Writer().u32(7).text("bad!").take(), box("skip", {})}),
         {"free:0"}},
        {"64-bit size below its header", Writer().u32(1).text("mdat").u64(15).take(), {}},
        {"runs past the end",
         join({box("free", {}), Writer().u32(9).text("long").take()}),
         {"free:0"}},
        {"64-bit size that would wrap",
         Writer().u32(1).text("mdat").u64(~std::uint64_t{0}).take(),
         {}},
        {"fewer than 8 bytes left",
         join({box("free", {}), ByteVec{0, 0, 0, 8, 'f', 'r', 'e'}}),
         {"free:0"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.buffer), c.children) << c.what;
    }
}

// The first box is 8 header bytes plus 1, so 9. The large box is 16 header bytes plus 2, so 18; it
// starts right after the first box at offset 9, and its payload 16 bytes further on.
TEST(NextBox, WholeIncludesTheHeader) {
    const ByteVec buffer = join({box("free", {9}), large_box("mdat", {1, 2})});
    BoxCursor cursor{buffer, 0};
    auto first = next_box(cursor);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->whole.size(), 9u);
    auto second = next_box(cursor);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->whole.size(), 18u);
    EXPECT_EQ(second->whole.data(), buffer.data() + 9);
    EXPECT_EQ(second->payload.data(), buffer.data() + 9 + 16);
}

// Both tkhd boxes are valid, and only the first, with payload {2}, is returned. The box of size 3
// is smaller than a header, so the search stops there and the mdia after it is unreachable.
TEST(FindBox, GivesTheFirstOfItsTypeAndNothingPastDamage) {
    const ByteVec buffer = join({box("free", {1}), box("tkhd", {2}), box("tkhd", {3}),
                                 Writer().u32(3).text("bad!").take(), box("mdia", {4})});
    auto tkhd = find_box(buffer, box_type("tkhd"));
    ASSERT_TRUE(tkhd);
    EXPECT_EQ(ByteVec(tkhd->begin(), tkhd->end()), ByteVec{2});
    EXPECT_FALSE(find_box(buffer, box_type("mdia"))) << "behind a damaged box";
    EXPECT_FALSE(find_box(buffer, box_type("moov")));
}

class ReadBoxHeader : public ::testing::Test {
  protected:
    // Each call writes the bytes to the same temporary path and passes the file length as the
    // bound for the header.
    Result<BoxHeader> header_at(const ByteVec& bytes, std::uint64_t offset) {
        const auto path = dir_ / "file.mp4";
        nurvo::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
        auto file = os::ReadableFile::open(path);
        EXPECT_TRUE(file.has_value());
        return read_box_header(*file, offset, bytes.size());
    }

    nurvo::testing::TempDir dir_;
};

TEST_F(ReadBoxHeader, SizesAndHeaderLengths) {
    struct Case {
        const char* what;
        ByteVec file;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint8_t header_length;
    };
    // Worked sizes: the ftyp with 4 payload bytes is 12 long, and the free box after it, at offset
    // 12, is 8. The size-0 moov at offset 8 runs to the end of a 46-byte file, so 38. A large box
    // with 5 payload bytes is 16 + 5 = 21 with a 16-byte header. An empty large box fills a
    // 16-byte file exactly.
    const Case cases[] = {
        {"32-bit size", join({box("ftyp", {1, 2, 3, 4}), box("free", {})}), 0, 12, 8},
        {"second box", join({box("ftyp", {1, 2, 3, 4}), box("free", {})}), 12, 8, 8},
        {"size 0 runs to the end",
         join({box("free", {}), Writer().u32(0).text("moov").zeros(30).take()}), 8, 38, 8},
        {"64-bit size", join({box("free", {}), large_box("mdat", ByteVec(5))}), 8, 21, 16},
        {"exactly to the end", large_box("mdat", {}), 0, 16, 16},
    };
    for (const Case& c : cases) {
        auto header = header_at(c.file, c.offset);
        ASSERT_TRUE(header.has_value()) << c.what << ": " << header.error().message;
        EXPECT_EQ(header->size, c.size) << c.what;
        EXPECT_EQ(header->header_length, c.header_length) << c.what;
    }
    // The type comes back as the four bytes read from the file.
    auto header = header_at(box("moov", {}), 0);
    EXPECT_EQ(std::string(header->type.begin(), header->type.end()), "moov");
}

TEST_F(ReadBoxHeader, TruncatedBoxes) {
    struct Case {
        const char* what;
        ByteVec file;
        std::uint64_t offset;
    };
    // Why each case fails: a size of 7 is below 8, and a 64-bit size of 15 is below 16. A size of
    // 17 exceeds the 16-byte file, and so does the 64-bit 17. For the last case, at offset 8 the
    // size is 2^64 - 8, so offset plus size wraps to 0 and must not pass as in bounds.
    const Case cases[] = {
        {"size below the header", Writer().u32(7).text("free").zeros(8).take(), 0},
        {"64-bit size below its header", Writer().u32(1).text("mdat").u64(15).take(), 0},
        {"end past the file", Writer().u32(17).text("free").zeros(8).take(), 0},
        {"64-bit end past the file", Writer().u32(1).text("mdat").u64(17).take(), 0},
        {"64-bit size that wraps",
         join({box("free", {}), Writer().u32(1).text("mdat").u64(~std::uint64_t{0} - 7).take()}),
         8},
    };
    for (const Case& c : cases) {
        auto header = header_at(c.file, c.offset);
        ASSERT_FALSE(header.has_value()) << c.what;
        EXPECT_EQ(header.error().message, errors::truncated_box) << c.what;
        EXPECT_EQ(header.error().kind, ErrorKind::invalid_data) << c.what;
    }
}

// The header says a 64-bit size follows, but the file ends after 4 of its 8 bytes. The failed read
// surfaces as an end-of-file error, not as damaged data.
TEST_F(ReadBoxHeader, A64BitSizeCutOffByTheEndOfTheFileIsAnEndOfFileError) {
    auto header = header_at(Writer().u32(1).text("mdat").u32(0).take(), 0);
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error().message, os::end_of_file_message);
    EXPECT_NE(header.error().kind, ErrorKind::invalid_data);
}

}  // namespace
}  // namespace nurvo::mp4read
