/*
 * Checks the moov-first pieces together. Covers the interleave order across timescales and ties,
 * the mdat header switch at 2^32, and a laid-out head whose chunk offsets point at each payload in
 * write order. Also covers the fallback from 32-bit to 64-bit offsets and that a moov writer
 * failure is passed through.
 */
#include "mux/mp4/moov_first.h"

#include <gtest/gtest.h>

#include "mux/mp4/sample_entry.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::mp4 {
namespace {

using mux_testing::find_box;
using mux_testing::from_hex;
using mux_testing::to_hex;

const std::vector<std::uint8_t> avcc = from_hex(
    "0164001fffe1000467640000010004"
    "68ee3c80");
const std::vector<std::uint8_t> asc = from_hex("1190");

// Video at 90000 with zero composition offsets, so no edit is added; all samples are sync.
Mp4Track video_track(std::vector<std::uint32_t> durations, std::uint32_t size = 10) {
    std::vector<Mp4Sample> samples;
    for (std::uint32_t d : durations)
        samples.push_back(Mp4Sample{size, d, 0, true});
    return video_sample_entry(avcc, 64, 48, 90000, samples);
}

Mp4Track audio_track(std::uint32_t rate, std::vector<std::uint32_t> durations,
                     std::uint32_t size = 5) {
    std::vector<Mp4Sample> samples;
    for (std::uint32_t d : durations)
        samples.push_back(Mp4Sample{size, d, 0, true});
    // Audio is always track id 2 with no start offset, so its duration is just its media.
    return audio_sample_entry(2, asc, {}, rate, 1, 2, 0, samples, TrackEnabled::yes);
}

std::string order_text(const std::vector<SampleRef>& order) {
    std::string text;
    for (const SampleRef& ref : order) {
        text += std::to_string(ref.track) + ":" + std::to_string(ref.sample) + " ";
    }
    return text;
}

TEST(Interleave, ByDecodeTimeWithTiesToTheLowerTrack) {
    struct Case {
        const char* name;
        std::vector<Mp4Track> tracks;
        const char* order;
    };
    // Mixed-rate case: video starts at 0, 33.3 and 66.7 ms, audio at 0, 21.3, 42.7 and 64 ms. The
    // video wins the tie at 0. Last case: video and track 1 tie at 0, then track 2 at 0 comes
    // before track 1 at 100 ms.
    const Case cases[] = {
        {"no tracks", {}, ""},
        {"one track keeps its order", {video_track({3000, 3000, 3000})}, "0:0 0:1 0:2 "},
        // 1/30 s frames against 1/30 s (1600-tick) audio frames: every step ties.
        {"ties go to the video",
         {video_track({3000, 3000}), audio_track(48000, {1600, 1600})},
         "0:0 1:0 0:1 1:1 "},
        {"ties go to the lower index also among audio tracks",
         {audio_track(48000, {1600, 1600}), audio_track(44100, {1470, 1470})},
         "0:0 1:0 0:1 1:1 "},
        // Video at 0, 33.3, 66.7 ms; audio at 0, 21.3, 42.7, 64 ms.
        {"different rates",
         {video_track({3000, 3000, 3000}), audio_track(48000, {1024, 1024, 1024, 1024})},
         "0:0 1:0 1:1 0:1 1:2 1:3 0:2 "},
        {"an empty track is passed over",
         {audio_track(48000, {}), video_track({1, 1})},
         "1:0 1:1 "},
        {"a later track must be strictly earlier",
         {video_track({9000}), audio_track(48000, {4800, 4800}), audio_track(48000, {9600})},
         "0:0 1:0 2:0 1:1 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_text(interleave(c.tracks)), c.order) << c.name;
    }
}

TEST(MoovFirst, MdatHeaderSwitchesAtFourGibibytes) {
    struct Case {
        std::uint64_t payload;
        const char* header;
    };
    const Case cases[] = {
        {0,
         "00000008"
         "6d646174"},
        {0xFFFFFFFFull - 8,
         "ffffffff"
         "6d646174"},  // payload + 8 = 2^32 - 1: still 32 bits
        {0xFFFFFFFFull - 7,
         "00000001"
         "6d646174"
         "0000000100000008"},  // reaches 2^32
        {0x1'2345'6789ull,
         "00000001"
         "6d646174"
         "0000000123456799"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(mdat_header(c.payload)), c.header) << c.payload;
    }
}

// Reads back the chunk offsets the head gives each sample and checks them against the payload
// positions of the write order.
void expect_offsets_follow_the_order(const MoovFirstLayout& layout,
                                     const std::vector<Mp4Track>& tracks,
                                     const std::vector<SampleRef>& order, const char* box) {
    // The moov follows the 32-byte ftyp; what comes after it is the mdat header.
    const std::span<const std::uint8_t> head(layout.head);
    // Big-endian size of the box that follows the 32-byte ftyp.
    const std::uint32_t moov_size =
        static_cast<std::uint32_t>(head[32] << 24 | head[33] << 16 | head[34] << 8 | head[35]);
    auto moov = find_box(head.subspan(32, moov_size), "moov");
    ASSERT_TRUE(moov);
    std::uint64_t position = layout.head.size();
    for (const SampleRef& ref : order) {
        auto offsets = find_box(*moov, std::string("trak/mdia/minf/stbl/") + box, ref.track);
        ASSERT_TRUE(offsets) << box;
        // stco and co64 are full boxes: 4 bytes of version and flags plus a 4-byte entry count
        // come before the entries.
        const std::uint64_t written = std::string(box) == "co64" ? offsets->u64(8 + 8 * ref.sample)
                                                                 : offsets->u32(8 + 4 * ref.sample);
        const std::uint64_t expected =
            std::string(box) == "co64" ? position : (position & 0xFFFFFFFFu);
        EXPECT_EQ(written, expected) << ref.track << ":" << ref.sample;
        position += tracks[ref.track].samples[ref.sample].size;
    }
    EXPECT_EQ(position, layout.file_bytes);
}

TEST(MoovFirst, HeadIsFtypMoovMdatAndOffsetsPointAtThePayloads) {
    std::vector<Mp4Track> tracks = {video_track({3000, 3000, 3000}, 1000),
                                    audio_track(48000, {1024, 1024, 1024, 1024}, 300)};
    const std::vector<SampleRef> order = interleave(tracks);
    Result<MoovFirstLayout> layout = lay_out_moov_first(tracks, order, ChunkOffsets::bits32);
    ASSERT_TRUE(layout) << layout.error().message;
    // Dropping the 8-byte mdat header leaves only ftyp and moov to parse.
    auto boxes = mux_testing::parse_boxes(std::span(layout->head).first(layout->head.size() - 8));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[0].whole.size(), 32u);
    EXPECT_EQ(boxes[1].type, "moov");
    // 3 × 1000 + 4 × 300 = 4200, plus 8 is 4208 = 0x1070.
    EXPECT_EQ(to_hex(std::span(layout->head).last(8)),
              "00001070"
              "6d646174");  // 3000 + 1200 + 8
    EXPECT_EQ(layout->payload_bytes, 4200u);
    // Video is 9000 ticks at 90000 (100 ms); audio is 4096 at 48000 (85 ms); the longer one
    // counts.
    EXPECT_EQ(layout->duration_ms, 100u);
    expect_offsets_follow_the_order(*layout, tracks, order, "stco");
}

TEST(MoovFirst, BeyondFourGibibytesWith64BitOffsetsAndALargeMdat) {
    // Three samples of almost 2 GiB each: the payload passes 2^32, so the mdat header takes 16
    // bytes and the later offsets need 64 bits. Only sizes exist: no byte is written.
    std::vector<Mp4Track> tracks = {video_track({3000, 3000}, 0x7FFF'FFF0),
                                    audio_track(48000, {1024}, 0x7FFF'FFF0)};
    const std::vector<SampleRef> order = interleave(tracks);
    Result<MoovFirstLayout> wide = lay_out_moov_first(tracks, order, ChunkOffsets::bits64);
    ASSERT_TRUE(wide) << wide.error().message;
    // 3 × 0x7FFFFFF0 = 0x17FFFFFD0, and adding 16 gives the 0x17FFFFFE0 in the header below.
    EXPECT_EQ(wide->payload_bytes, 3ull * 0x7FFF'FFF0);
    EXPECT_EQ(to_hex(std::span(wide->head).last(16)),
              "00000001"
              "6d646174" +
                  to_hex(std::vector<std::uint8_t>{0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xE0}));
    expect_offsets_follow_the_order(*wide, tracks, order, "co64");

    // An estimate that chose 32 bits is overruled: an offset past 2^32 - 1 is never cut.
    Result<MoovFirstLayout> narrow = lay_out_moov_first(tracks, order, ChunkOffsets::bits32);
    ASSERT_TRUE(narrow);
    // The 32-bit request falls back to 64 bits internally and so yields the same head.
    EXPECT_EQ(narrow->head, wide->head);
}

TEST(MoovFirst, ThirtyTwoBitOffsetsStayWhileTheLastOffsetFits) {
    // Sample starts at head, head + s, head + 2s: the last one ends just below 2^32 - 1 with
    // the small size and just above it with one byte more per sample.
    struct Case {
        std::uint32_t sample_size;
        const char* box;
    };
    const std::uint32_t head_guess = 1000;  // the real head is smaller; found below
    // With 0x7FFF0000, the last start is head + 0xFFFE0000, which is below 2^32 - 1 for any head
    // under 0x1FFFF. With 0x7FFFFFFF, it is head + 0xFFFFFFFE, which passes 2^32 - 1 once the head
    // is 2 bytes or more.
    for (const Case& c : {Case{0x7FFF'0000u, "stco"}, Case{0x7FFF'FFFFu, "co64"}}) {
        std::vector<Mp4Track> tracks = {video_track({3000, 3000, 3000}, c.sample_size)};
        const std::vector<SampleRef> order = interleave(tracks);
        Result<MoovFirstLayout> layout = lay_out_moov_first(tracks, order, ChunkOffsets::bits32);
        ASSERT_TRUE(layout);
        ASSERT_LT(layout->head.size(), head_guess);
        expect_offsets_follow_the_order(*layout, tracks, order, c.box);
    }
}

TEST(MoovFirst, WriterErrorsPassThrough) {
    std::vector<Mp4Track> tracks = {video_track({3000})};
    // 2^32 ms does not fit the 32-bit movie duration. The sizing pass fails and its message comes
    // back unchanged.
    tracks[0].duration = std::uint64_t{1} << 32;
    Result<MoovFirstLayout> layout =
        lay_out_moov_first(tracks, interleave(tracks), ChunkOffsets::bits32);
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().message, "movie duration too large for a 32-bit MP4 field");
}

}  // namespace
}  // namespace nurvo::mp4
