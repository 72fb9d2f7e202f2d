/*
 * Tests read_file by writing built byte sequences to a temporary file and checking either the
 * summary it returns or the exact error message and kind. The fixture's read() writes every case
 * to the same path, so a table of cases can run in one loop and each write replaces the last file.
 * sparse_file() sets a file's length with a seek and writes only the head, so size limits in the
 * hundreds of MiB can be tested without writing that much data. Each table row carries a short
 * description that is streamed into the assertion, so a failure names the damaged row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/tests/mp4_builder.h"

namespace nurvo::mp4read {
namespace {

using namespace testing;
using nurvo::testing::TempDir;

// Holds one temporary directory per test; both helpers write fixed names inside it, so each call
// overwrites the previous file of that name.
class ReadFile : public ::testing::Test {
  protected:
    // Returns whatever read_file gives, error or summary, so callers can assert on either.
    Result<Mp4Info> read(const ByteVec& bytes) {
        const auto path = dir_ / "file.mp4";
        nurvo::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
        return read_file(path);
    }

    // A file of `size` bytes that starts with `head`, the rest a hole of zeros.
    std::filesystem::path sparse_file(const ByteVec& head, std::uint64_t size) {
        // Callers must pass a size larger than head's length: seeking to size - 1 and writing one
        // byte fixes the length at exactly size, and a smaller size would seek back into the head.
        const auto path = dir_ / "sparse.mp4";
        auto file = os::OutputFile::create(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing
        // function and can only be used in functions that return void.
        EXPECT_TRUE(file.has_value());
        EXPECT_TRUE(file->write_all(head));
        EXPECT_TRUE(file->seek(size - 1));
        const std::uint8_t last = 0;
        EXPECT_TRUE(file->write_all(std::span<const std::uint8_t>(&last, 1)));
        return path;
    }

    // Temporary directory that holds the files written by read() and sparse_file().
    TempDir dir_;
};

// Two samples of 100 and 50 bytes, one per chunk (stsc gives 1 sample from chunk 1 on), at offsets
// 48 and 148, so the second sample starts where the first ends. Two stts deltas of 3000 ticks make
// the media duration 2 × 3000 = 6000 at a timescale of 90000.
TrackSpec video_track() {
    TrackSpec spec;
    spec.sizes = {100, 50};
    spec.stts = {{2, 3000}};
    spec.stsc = {{1, 1}};
    spec.chunk_offsets = {48, 148};
    spec.media_duration = 6000;
    return spec;
}

// The rows cover top-level box damage, a missing or misplaced moov, mvhd damage and one track
// damage. Each row expects both the exact message and the invalid_data kind.
TEST_F(ReadFile, EveryErrorText) {
    const ByteVec good_moov = box("moov", moov_payload({trak(video_track())}));
    TrackSpec without_tkhd = video_track();
    without_tkhd.replace["tkhd"] = std::nullopt;
    struct Case {
        const char* what;
        ByteVec file;
        const char* error;
    };
    // A size of 4 is below the 8-byte header. A size of 1 selects the 64-bit size that follows,
    // here 2^64 - 32, which overflows when added to the box's position. A 7-byte file is too short
    // for any header, so it reports no_moov rather than a truncated box.
    const Case cases[] = {
        {"top-level size below its header",
         join({ftyp("isom"), Writer().u32(4).text("free").take(), good_moov}),
         errors::truncated_box},
        {"top-level box past the end",
         join({ftyp("isom"), Writer().u32(1000).text("mdat").zeros(8).take()}),
         errors::truncated_box},
        {"64-bit size that wraps",
         join({ftyp("isom"), Writer().u32(1).text("mdat").u64(~std::uint64_t{0} - 31).take(),
               good_moov}),
         errors::truncated_box},
        {"empty file", {}, errors::no_moov},
        {"7 bytes", ByteVec(7), errors::no_moov},
        {"12-byte ftyp header alone", Writer().u32(12).text("ftyp").text("isom").take(),
         errors::no_moov},
        {"no moov among the boxes", join({ftyp("isom"), box("free", {}), box("mdat", ByteVec(10))}),
         errors::no_moov},
        {"moov inside another box", join({ftyp("isom"), box("wrap", good_moov)}), errors::no_moov},
        {"moov without mvhd", box("moov", join({trak(video_track())})), errors::missing_mvhd},
        {"mvhd version 2", box("moov", full_box("mvhd", 2, 0, ByteVec(96))), errors::bad_mvhd},
        {"mvhd version 0, 19 bytes", box("moov", box("mvhd", ByteVec(19))), errors::bad_mvhd},
        {"mvhd version 1, 31 bytes", box("moov", box("mvhd", join({{1}, ByteVec(30)}))),
         errors::bad_mvhd},
        {"mvhd empty", box("moov", box("mvhd", {})), errors::bad_mvhd},
        {"trak without tkhd", box("moov", moov_payload({trak(without_tkhd)})), errors::bad_trak},
    };
    // ASSERT_FALSE ends the test before error() is called on a successful result.
    for (const Case& c : cases) {
        auto info = read(c.file);
        ASSERT_FALSE(info.has_value()) << c.what;
        EXPECT_EQ(info.error().message, c.error) << c.what;
        EXPECT_EQ(info.error().kind, ErrorKind::invalid_data) << c.what;
    }
}

// Each row changes exactly one box of an otherwise valid track. The tkhd and mdhd rows are one
// byte short of what parse_tkhd and parse_mdhd need (84 and 96, 20 and 32). In the last row the
// stco claims 3 offsets but holds 2, so 8 + 3 × 4 = 20 > 16 and complete_entry_count rejects it.
TEST_F(ReadFile, EveryDamageOfATrackSummaryIsBadTrak) {
    struct Case {
        const char* what;
        const char* box;
        std::optional<ByteVec> payload;
    };
    const Case cases[] = {
        {"tkhd empty", "tkhd", ByteVec{}},
        {"tkhd version 0 with 83 bytes", "tkhd", ByteVec(83)},
        {"tkhd version 1 with 95 bytes", "tkhd", join({{1}, ByteVec(94)})},
        {"no mdia", "mdia", std::nullopt},
        {"no mdhd", "mdhd", std::nullopt},
        {"mdhd empty", "mdhd", ByteVec{}},
        {"mdhd version 2", "mdhd", join({{2}, ByteVec(40)})},
        {"mdhd version 0 with 19 bytes", "mdhd", ByteVec(19)},
        {"mdhd version 1 with 31 bytes", "mdhd", join({{1}, ByteVec(30)})},
        {"no hdlr", "hdlr", std::nullopt},
        {"hdlr with 11 bytes", "hdlr", ByteVec(11)},
        {"no minf", "minf", std::nullopt},
        {"no stbl", "stbl", std::nullopt},
        {"stsd with 15 bytes", "stsd", ByteVec(15)},
        {"no stsz", "stsz", std::nullopt},
        {"stsz with 11 bytes", "stsz", ByteVec(11)},
        {"stco shorter than 8 bytes", "stco", ByteVec(7)},
        {"stco list past its box", "stco", Writer().u32(0).u32(3).u32(48).u32(148).take()},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so only that row's box is damaged.
        TrackSpec spec = video_track();
        spec.replace[c.box] = c.payload;
        auto info = read(join({ftyp("isom"), box("moov", moov_payload({trak(spec)}))}));
        ASSERT_FALSE(info.has_value()) << c.what;
        EXPECT_EQ(info.error().message, errors::bad_trak) << c.what;
    }
}

// The audio track uses version 1 tkhd and mdhd and a co64 table, so values above 2^32 must
// survive: a duration of 5e9 and a chunk offset of 5e9. mdat is written before moov, so
// moov_before_mdat is false.
TEST_F(ReadFile, SummarisesMovieAndTracks) {
    TrackSpec video = video_track();
    // A present stss with one entry gives has_sync_table and a sync count of 1. The audio track
    // has no stss, so has_sync_table is false there.
    video.stss = std::vector<std::uint32_t>{1};
    video.edits = std::vector<std::pair<std::uint64_t, std::int64_t>>{{67, 3000}};
    TrackSpec audio;
    audio.handler = "soun";
    audio.codec = "mp4a";
    audio.width = 0;
    audio.height = 0;
    audio.tkhd_version = 1;
    audio.mdhd_version = 1;
    audio.timescale = 48'000;
    audio.media_duration = 5'000'000'000;  // needs the 64-bit field
    audio.sizes = {10, 11, 12};
    audio.stts = {{3, 1024}};
    audio.stsc = {{1, 3}};
    // 5'000'000'000 is above 2^32 = 4'294'967'296, so it only fits a co64 entry, which is why co64
    // is set below.
    audio.chunk_offsets = {5'000'000'000};
    audio.co64 = true;

    auto info =
        read(join({ftyp("mp42"), box("mdat", ByteVec(150)),
                   box("moov", join({mvhd(1, 600, 7'000'000'000), trak(video), trak(audio)}))}));
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->major_brand, "mp42");
    EXPECT_EQ(info->movie_timescale, 600u);
    EXPECT_EQ(info->movie_duration, 7'000'000'000u);
    EXPECT_FALSE(info->moov_before_mdat);
    ASSERT_EQ(info->tracks.size(), 2u);

    const Mp4TrackInfo& v = info->tracks[0];
    EXPECT_EQ(v.handler, "vide");
    EXPECT_EQ(v.codec, "avc1");
    EXPECT_EQ(v.chunk_offsets, (std::vector<std::uint64_t>{48, 148}));
    EXPECT_TRUE(v.has_sync_table);
    EXPECT_EQ(v.sync_sample_count, 1u);
    EXPECT_EQ(v.media_duration, 6000u);
    EXPECT_EQ(v.media_timescale, 90'000u);
    EXPECT_EQ(v.sample_count, 2u);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 180);
    EXPECT_TRUE(v.has_edit_list);

    const Mp4TrackInfo& a = info->tracks[1];
    EXPECT_EQ(a.handler, "soun");
    EXPECT_EQ(a.codec, "mp4a");
    EXPECT_EQ(a.chunk_offsets, (std::vector<std::uint64_t>{5'000'000'000}));
    EXPECT_FALSE(a.has_sync_table);
    EXPECT_EQ(a.media_duration, 5'000'000'000u);
    EXPECT_EQ(a.media_timescale, 48'000u);
    EXPECT_EQ(a.sample_count, 3u);
    EXPECT_FALSE(a.has_edit_list);
}

// Files that are unusual but still readable. With no mdat at all, moov_before_mdat is true.
// Without a usable ftyp, the brand is empty.
TEST_F(ReadFile, LayoutsAndOddButReadableFiles) {
    const ByteVec payload = moov_payload({trak(video_track())});
    TrackSpec version2 = video_track();
    // Version 2 tkhd with 4 bytes: parse_tkhd reads its flags but returns no picture size, so the
    // width is 0 instead of an error.
    version2.replace["tkhd"] = join({{2}, ByteVec(3)});
    struct Case {
        const char* what;
        ByteVec file;
        bool moov_before_mdat;
        std::string brand;
        std::uint16_t width;
    };
    // large_box gives mdat a 64-bit size header. A moov of size 0 runs to the end of the file. A
    // brand byte that is not UTF-8 comes back replaced. A damaged box after the moov is accepted,
    // because reading stops once the moov is found.
    const Case cases[] = {
        {"moov first", join({ftyp("isom"), box("moov", payload), box("mdat", ByteVec(8))}), true,
         "isom", 320},
        {"moov last", join({ftyp("isom"), large_box("mdat", ByteVec(8)), box("moov", payload)}),
         false, "isom", 320},
        {"no ftyp", join({box("moov", payload)}), true, "", 320},
        {"ftyp shorter than a brand", join({box("ftyp", {'a', 'b'}), box("moov", payload)}), true,
         "", 320},
        {"brand that is not UTF-8",
         join({box("ftyp", {'q', 't', 0xFF, ' '}), box("moov", payload)}), true, "qt\xEF\xBF\xBD ",
         320},
        {"moov of size 0 at the end",
         join({ftyp("isom"), box("mdat", {}), Writer().u32(0).text("moov").bytes(payload).take()}),
         false, "isom", 320},
        {"tkhd version 2 has no size", join({box("moov", moov_payload({trak(version2)}))}), true,
         "", 0},
        {"damage after the moov is never reached",
         join({box("moov", payload), Writer().u32(4).text("bad!").take()}), true, "", 320},
    };
    for (const Case& c : cases) {
        auto info = read(c.file);
        ASSERT_TRUE(info.has_value()) << c.what << ": " << info.error().message;
        EXPECT_EQ(info->moov_before_mdat, c.moov_before_mdat) << c.what;
        EXPECT_EQ(info->major_brand, c.brand) << c.what;
        ASSERT_EQ(info->tracks.size(), 1u) << c.what;
        EXPECT_EQ(info->tracks[0].width, c.width) << c.what;
    }
}

// A missing file gives the operating system's not-found error, not one of the invalid_data
// messages.
TEST_F(ReadFile, MissingFileIsTheSystemsError) {
    auto info = read_file(dir_ / "missing.mp4");
    ASSERT_FALSE(info.has_value());
    EXPECT_TRUE(info.error().is_not_found()) << info.error().message;
}

TEST_F(ReadFile, FtypLimitIs64MiBAndMoovLimitIs256MiB) {
    // 1 << 20 is computed as int, then stored as uint64, so 256 * mib does not overflow.
    constexpr std::uint64_t mib = 1 << 20;
    // Both over their limits by one byte; the content is a hole, never read.
    auto ftyp_over =
        read_file(sparse_file(Writer().u32(64 * mib + 1).text("ftyp").take(), 64 * mib + 1));
    ASSERT_FALSE(ftyp_over.has_value());
    EXPECT_EQ(ftyp_over.error().message, errors::box_too_large);

    auto moov_over = read_file(
        sparse_file(join({ftyp("isom"), Writer().u32(0).text("moov").take()}), 256 * mib + 33));
    ASSERT_FALSE(moov_over.has_value());
    EXPECT_EQ(moov_over.error().message, errors::box_too_large);

    // A moov past the former 64 MiB limit still reads.
    const ByteVec head = join(
        {ftyp("isom"), Writer().u32(64 * mib + 64).text("moov").bytes(mvhd(0, 1000, 1234)).take()});
    // The file ends exactly where the moov's 64 MiB + 64 bytes end. Only the mvhd at its start
    // holds data, and it supplies the duration of 1234.
    auto big_moov = read_file(sparse_file(head, 32 + 64 * mib + 64));
    ASSERT_TRUE(big_moov.has_value()) << big_moov.error().message;
    EXPECT_EQ(big_moov->movie_duration, 1234u);
}

}  // namespace
}  // namespace nurvo::mp4read
