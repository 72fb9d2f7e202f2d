// Sources the stream copy cannot use, and the texts they give. A process of its own: it counts
// allocations to show that a damaged sample size never makes the copy allocate it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/testing/allocation_counter.h"
#include "core/testing/temp_dir.h"
#include "export/trim/copy_range.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::exporter::trim {
namespace {

// Four bytes, big-endian.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A box's size counts its 8-byte header, so an empty payload gives a size of 8.
std::string box(const std::string& type, const std::string& payload) {
    return u32(static_cast<std::uint32_t>(payload.size() + 8)) + type + payload;
}

const std::string ftyp = box("ftyp", "isom" + u32(0x200) + "isomiso2avc1mp41");

// A version 0 mvhd: timescale 1000, duration 2000.
const std::string mvhd =
    box("mvhd", u32(0) + u32(0) + u32(0) + u32(1000) + u32(2000) + std::string(80, '\0'));

class DamagedSource : public ::testing::Test {
  protected:
    // Every call writes to the same path and overwrites the file from the call before.
    std::filesystem::path write(const std::string& bytes) {
        const std::filesystem::path path = dir_ / "source.mp4";
        nurvo::testing::write_file(path, bytes);
        return path;
    }
    std::string copy_error(const std::filesystem::path& source) {
        Result<Copied> copied = copy_range(source, dir_ / "out.mp4", 0, std::nullopt, [](float) {});
        // Success gives "copied", so each case compares a single string either way.
        return copied ? "copied" : copied.error().message;
    }
    // A moov-first copy of a fixture, the starting point of damaged files.
    std::string moov_first_file() {
        // The copy's own output is moov first and serves as a valid source to damage.
        const std::filesystem::path path = dir_ / "good.mp4";
        EXPECT_TRUE(copy_range(mux_testing::media_dir() / "small.mp4", path, 0, std::nullopt,
                               [](float) {}));
        return nurvo::testing::read_file(path);
    }
    nurvo::testing::TempDir dir_;
};

TEST_F(DamagedSource, StructureFailures) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // "short mvhd" holds 9 bytes of payload. The next case sets the version byte of the full box
    // header to 2.
    const Case cases[] = {
        {"empty", "", "no moov box"},
        {"no moov", ftyp + box("mdat", "abc") + box("free", ""), "no moov box"},
        {"missing mvhd", ftyp + box("moov", box("trak", "")), "missing mvhd"},
        {"short mvhd", ftyp + box("moov", box("mvhd", u32(0) + "12345")), "bad mvhd"},
        {"unknown mvhd version",
         ftyp + box("moov", box("mvhd", u32(0x02000000) + std::string(96, '\0'))), "bad mvhd"},
        {"bad trak", ftyp + box("moov", mvhd + box("trak", box("tkhd", "x"))),
         "unsupported or damaged track"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copy_error(write(c.bytes)), c.error) << c.name;
    }
}

TEST_F(DamagedSource, AMoovOver256MiBIsRefusedBeforeItIsRead) {
    // A sparse file: the moov's header claims 256 MiB + 1 byte, and the file is that long.
    const std::uint32_t size = (256u << 20) + 1;
    const std::filesystem::path path = write(ftyp + u32(size) + "moov");
    std::filesystem::resize_file(path, ftyp.size() + size);
    EXPECT_EQ(copy_error(path), "moov too large");
}

TEST_F(DamagedSource, ATruncatedMdatSaysTheFileIsCutShortAndWritesNothing) {
    const std::string good = moov_first_file();
    // Moov first: the last sample ends with the file.
    EXPECT_EQ(copy_error(write(good.substr(0, good.size() - 100))),
              cut_short_text(good.size() - 100, good.size()));
    // A failed copy leaves no output file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.mp4"));
    EXPECT_EQ(cut_short_text(1000, 1100),
              "the clip file is cut short: it ends after 1000 bytes, but its media data needs "
              "1100");
}

TEST_F(DamagedSource, ASampleSizeNear4GiBFailsWithoutAllocatingIt) {
    std::string file = moov_first_file();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                              file.size());
    std::optional<mux_testing::Box> moov;
    for (const mux_testing::Box& top : mux_testing::parse_boxes(bytes)) {
        if (top.type == "moov") {
            moov = top;
        }
    }
    ASSERT_TRUE(moov);
    // The first trak found is the one changed.
    auto stsz = mux_testing::find_box(*moov, "trak/mdia/minf/stbl/stsz");
    ASSERT_TRUE(stsz);
    ASSERT_EQ(stsz->u32(4), 0u) << "one size per sample";
    // The sizes table starts after the version and flags, the default sample size and the sample
    // count: 4 + 4 + 4 bytes into the payload.
    const std::size_t first_entry =
        static_cast<std::size_t>(stsz->payload.data() - bytes.data()) + 12;
    file.replace(first_entry, 4, u32(0xFFFF'FF00u));
    const std::filesystem::path path = write(file);

    nurvo::testing::reset_largest_allocation();
    const std::string error = copy_error(path);
    // The expected text is built with a needed size of 0; dropping that "0" leaves a prefix, and
    // the number after it in the real error is read separately.
    const std::string cut_short = cut_short_text(file.size(), 0);
    const std::string prefix = cut_short.substr(0, cut_short.size() - 1);  // without the "0"
    ASSERT_EQ(error.substr(0, prefix.size()), prefix);
    // The needed length must include the damaged size, yet the largest allocation stays under 16
    // MiB.
    EXPECT_GT(std::stoull(error.substr(prefix.size())), std::uint64_t{0xFFFF'FF00u});
    EXPECT_LT(nurvo::testing::largest_allocation(), std::size_t{16} << 20);
}

}  // namespace
}  // namespace nurvo::exporter::trim
