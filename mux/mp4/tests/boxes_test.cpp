/*
 * Checks the exact bytes of ftyp, plain and full box headers, descriptor length headers, esds,
 * mp4a and avc1. Also checks how the track builders derive durations, edit lists, names, ids and
 * flags from sample timing, and how to_movie_ticks rounds and saturates.
 */
#include <gtest/gtest.h>

#include "mux/mp4/box_writer.h"
#include "mux/mp4/ftyp.h"
#include "mux/mp4/sample_entry.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::mp4 {
namespace {

using mux_testing::find_box;
using mux_testing::from_hex;
using mux_testing::to_hex;

TEST(Boxes, FileType) {
    EXPECT_EQ(to_hex(write_ftyp()),
              "00000020"
              "66747970"
              "69736f6d"
              "00000200"  // size, ftyp, isom, 0x200
              "69736f6d"
              "69736f32"
              "61766331"
              "6d703431");  // isom iso2 avc1 mp41
}

TEST(Boxes, FullBoxAndDescriptorHeaders) {
    EXPECT_EQ(to_hex(full_box("stss", 1, 0x0A0B0C, from_hex("aabb"))),
              "0000000e"
              "73747373"
              "010a0b0c"
              "aabb");
    EXPECT_EQ(to_hex(box("name", from_hex("41"))),
              "00000009"
              "6e616d65"
              "41");
    struct Case {
        std::size_t payload;
        const char* header;
    };
    // A length under 128 takes one byte after the tag. Otherwise it takes four bytes of seven bits
    // each, with the top bit on the first three. Example: 300 = 2 × 128 + 44 gives 80 80 82 2c,
    // and 2^21 + 5 gives 81 80 80 05.
    const Case cases[] = {
        {0, "0500"},
        {2, "0502"},
        {127, "057f"},
        {128, "0580808100"},  // four bytes of seven bits, top bit on the first three
        {300, "058080822c"},
        {(1u << 21) + 5, "0581808005"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> payload(c.payload, 0xAB);
        std::vector<std::uint8_t> bytes = descriptor(5, payload);
        // The header length is whatever precedes the payload, which is always written last.
        const std::size_t header = bytes.size() - c.payload;
        EXPECT_EQ(to_hex(std::span(bytes).first(header)), c.header) << c.payload;
    }
}

TEST(Boxes, EsdsWithTwoByteConfigIs39Bytes) {
    // 160000 is 0x27100. 39 bytes = 12 of full-box header + 27 of ES descriptor. Its 25-byte body
    // is 3 bytes of fields + (2 + 17) decoder config + (2 + 1) SLConfig. The 17 is 13 bytes of
    // fields + (2 + 2) config.
    const std::vector<std::uint8_t> esds = esds_box(from_hex("1190"), 160000);
    EXPECT_EQ(to_hex(esds),
              "00000027"
              "65736473"
              "00000000"  // 39 bytes, esds, version 0, flags 0
              "0319"
              "0000"
              "00"  // ES descriptor (2 + 25): id 0, flags 0
              "0411"
              "40"
              "15"
              "000000"  // DecoderConfig (2 + 17): AAC, audio stream
              "00027100"
              "00027100"  // maximum and average bitrate
              "0502"
              "1190"  // DecoderSpecificInfo (2 + 2)
              "0601"
              "02");  // SLConfig (2 + 1)
    // ffmpeg's AAC encoder gives five bytes: each size grows by three.
    EXPECT_EQ(esds_box(from_hex("119056e500"), 128000).size(), 42u);
}

TEST(Boxes, AudioSampleEntryRates) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t field;
    };
    // 65536 and above are clamped to 65535 in the entry.
    const Case cases[] = {{48000, 48000u << 16},
                          {44100, 44100u << 16},
                          {65535, 65535u << 16},
                          {65536, 65535u << 16},
                          {96000, 65535u << 16}};
    for (const Case& c : cases) {
        Mp4Track track = audio_sample_entry(2, from_hex("1190"), {}, c.rate, 128000, 2, 0, {},
                                            TrackEnabled::yes);
        auto mp4a = mux_testing::parse_boxes(track.sample_entry).at(0);
        ASSERT_EQ(mp4a.type, "mp4a");
        EXPECT_EQ(mp4a.u16(16), 2) << "channel count";
        EXPECT_EQ(mp4a.u16(18), 16) << "sample size";
        // Offset 24 of the payload: 6 reserved, 2 data reference index, 8 reserved, then channel
        // count, sample size, pre-defined and reserved at 2 bytes each.
        EXPECT_EQ(mp4a.u32(24), c.field) << c.rate;
        EXPECT_EQ(track.timescale, c.rate) << "the media keeps the real rate";
        EXPECT_TRUE(find_box(mp4a, "esds"));
    }
}

TEST(Boxes, VideoSampleEntryLayout) {
    const std::vector<std::uint8_t> avcc = from_hex(
        "0164001fffe1000467640000010004"
        "68ee3c80");
    std::vector<std::uint8_t> entry = avc1_entry(avcc, 1920, 1080);
    auto avc1 = mux_testing::parse_boxes(entry).at(0);
    ASSERT_EQ(avc1.type, "avc1");
    // 78 bytes of fields, the 8-byte avcC header, then the record.
    EXPECT_EQ(avc1.payload.size(), 78u + 8u + avcc.size());
    EXPECT_EQ(avc1.u16(6), 1) << "data reference index";
    EXPECT_EQ(avc1.u16(24), 1920);
    EXPECT_EQ(avc1.u16(26), 1080);
    EXPECT_EQ(avc1.u32(28), 0x00480000u);
    EXPECT_EQ(avc1.u32(32), 0x00480000u);
    EXPECT_EQ(avc1.u16(40), 1) << "frame count";
    // The 32-byte compressor-name field starts at payload offset 42.
    EXPECT_EQ(to_hex(avc1.payload.subspan(42, 32)),
              "054e7572766f" + std::string(52, '0'));  // length 5, "Nurvo", zeros
    EXPECT_EQ(avc1.u16(74), 0x0018);
    EXPECT_EQ(avc1.u16(76), 0xFFFF);
    auto avcc_box = find_box(avc1, "avcC");
    ASSERT_TRUE(avcc_box);
    EXPECT_EQ(to_hex(avcc_box->payload), to_hex(avcc)) << "the record goes in unchanged";
}

// Every sample is 100 bytes. Only duration, offset and sync vary, since timing alone drives these
// tests.
Mp4Sample sample(std::uint32_t duration, std::int32_t offset = 0, bool sync = true) {
    return Mp4Sample{100, duration, offset, sync};
}

TEST(TrackTiming, VideoDurationAndEdits) {
    struct Case {
        const char* name;
        std::uint32_t timescale;
        std::vector<Mp4Sample> samples;
        std::uint64_t duration_ms;
        std::vector<Mp4Edit> edits;
    };
    // Negative-offset case: decode times 0 and 3000 with offsets 0 and -6000 give presentations 0
    // and -3000. Ends are 3000 and 0, so the span is 6000 ticks, which is 67 ms, and the edit
    // starts at -3000. At timescale 2000, 3 ticks are 1.5 ms and round up to 2. At 3000, 1 tick is
    // a third of a millisecond and rounds to 0.
    const Case cases[] = {
        {"no samples", 90000, {}, 0, {}},
        {"plain: no edit", 90000, {sample(3000), sample(3000), sample(3000)}, 100, {}},
        {"B-frames: media time is the earliest presentation",
         90000,
         {sample(3000, 6000), sample(3000, 15000), sample(3000, 3000), sample(3000, 3000)},
         167,
         {{167, 6000}}},
        {"a sample presenting before the first decode time",
         90000,
         {sample(3000, 0), sample(3000, -6000)},
         67,
         {{67, -3000}}},
        {"half a millisecond rounds up", 2000, {sample(1), sample(2)}, 2, {}},
        {"a third of a millisecond rounds down", 3000, {sample(1)}, 0, {}},
        {"span 0 when presentations collapse", 90000, {sample(0), sample(0)}, 0, {}},
        {"timescale 0 gives no duration (the writer refuses the track)", 0, {sample(10)}, 0, {}},
    };
    for (const Case& c : cases) {
        Mp4Track track = video_sample_entry(from_hex("01"), 64, 48, c.timescale, c.samples);
        EXPECT_EQ(track.duration, c.duration_ms) << c.name;
        EXPECT_EQ(track.edits, c.edits) << c.name;
        EXPECT_EQ(track.track_id, 1u) << c.name;
        EXPECT_EQ(track.track_flags, 1u) << c.name;
        EXPECT_FALSE(track.audio) << c.name;
        std::uint64_t sum = 0;
        for (const Mp4Sample& s : c.samples)
            sum += s.duration;
        EXPECT_EQ(track.media_duration, sum) << c.name;
    }
}

TEST(TrackTiming, AudioStartOffsetBecomesAnEmptyEdit) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint32_t start_offset;
        std::size_t frames;
        std::uint64_t duration_ms;
        std::vector<Mp4Edit> edits;
    };
    // At 48000, 1008 ticks are exactly 21 ms and one 1024-tick frame rounds to 21, giving 42. 20
    // ticks round to 0 ms, yet the edit stays because the offset is nonzero. At 44100, 4410 ticks
    // are 100 ms, and 10240 ticks round to 232.
    const Case cases[] = {
        {"no offset: no edit", 48000, 0, 47, 1003, {}},
        {"1024 ticks at 48 kHz: 21 ms empty edit",
         48000,
         1024,
         47,
         21 + 1003,
         {{21, -1}, {1003, 0}}},
        {"1008 ticks at 48 kHz", 48000, 1008, 1, 21 + 21, {{21, -1}, {21, 0}}},
        {"an offset under half a millisecond still gets its edit",
         48000,
         20,
         1,
         0 + 21,
         {{0, -1}, {21, 0}}},
        {"44.1 kHz", 44100, 4410, 10, 100 + 232, {{100, -1}, {232, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Mp4Sample> samples(c.frames, sample(1024));
        Mp4Track track = audio_sample_entry(3, from_hex("1190"), {}, c.rate, 128000, 2,
                                            c.start_offset, samples, TrackEnabled::no);
        EXPECT_EQ(track.duration, c.duration_ms) << c.name;
        EXPECT_EQ(track.edits, c.edits) << c.name;
        EXPECT_EQ(track.media_duration, c.frames * 1024) << c.name;
        EXPECT_EQ(track.track_id, 3u);
        EXPECT_EQ(track.track_flags, 0u);
        EXPECT_TRUE(track.audio);
    }
}

TEST(TrackTiming, AudioNames) {
    const std::vector<std::uint8_t> given = {'M', 'i', 'c'};
    Mp4Track named =
        audio_sample_entry(2, from_hex("1190"), given, 48000, 1, 1, 0, {}, TrackEnabled::yes);
    EXPECT_EQ(named.name, given);
    Mp4Track unnamed =
        audio_sample_entry(2, from_hex("1190"), {}, 48000, 1, 1, 0, {}, TrackEnabled::yes);
    EXPECT_EQ(std::string(unnamed.name.begin(), unnamed.name.end()), "Nurvo Audio");
    Mp4Track video = video_sample_entry(from_hex("01"), 1, 1, 90000, {});
    EXPECT_EQ(std::string(video.name.begin(), video.name.end()), "Nurvo Video");
}

TEST(TrackTiming, MovieTicksSaturateInsteadOfWrapping) {
    // UINT64_MAX × 1000 overflows 64 bits even after dividing by 1000's own timescale rounding, so
    // both calls saturate.
    EXPECT_EQ(to_movie_ticks(UINT64_MAX, 1), UINT64_MAX);
    EXPECT_EQ(to_movie_ticks(UINT64_MAX, 1000), UINT64_MAX);
    EXPECT_EQ(to_movie_ticks(1, 0), 0u);
    EXPECT_EQ(to_movie_ticks(45, 90000), 1u);  // exactly half a millisecond
    EXPECT_EQ(to_movie_ticks(44, 90000), 0u);
}

}  // namespace
}  // namespace nurvo::mp4
