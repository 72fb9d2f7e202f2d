/*
 * Tests for write_moov that build tracks with video_sample_entry and audio_sample_entry, serialise
 * them, and read the bytes back with the box_tree helpers. moov_of supplies one chunk offset per
 * sample, moov_box checks that exactly one moov box came out, and runs and u32_list decode the
 * entry tables of stts, ctts, stss, stsz and stco by byte position. The cases cover which optional
 * sample-table boxes appear, the order of children, the header fields of mvhd, tkhd, mdhd and
 * hdlr, 32- and 64-bit chunk offsets, and the limits of 32-bit duration fields.
 */
#include "mux/mp4/moov.h"

#include <gtest/gtest.h>

#include "mux/mp4/sample_entry.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::mp4 {
namespace {

using mux_testing::Box;
using mux_testing::find_box;
using mux_testing::from_hex;

// Decoder-configuration bytes passed unchanged to the sample-entry builders; no test here inspects
// their contents.
const std::vector<std::uint8_t> avcc = from_hex(
    "0164001fffe1000467640000010004"
    "68ee3c80");
const std::vector<std::uint8_t> asc = from_hex("1190");

// One chunk offset per sample, laid end to end from `first`: samples of 10 and 11 bytes give
// offsets 1000 and 1010.
std::vector<std::uint64_t> offsets_for(const Mp4Track& track, std::uint64_t first = 1000) {
    std::vector<std::uint64_t> offsets;
    for (const Mp4Sample& s : track.samples) {
        offsets.push_back(first);
        first += s.size;
    }
    return offsets;
}

// Serialises the tracks with made-up offsets; EXPECT rather than ASSERT lets the failure message
// be printed and an empty vector handed back to the caller.
std::vector<std::uint8_t> moov_of(const std::vector<Mp4Track>& tracks,
                                  ChunkOffsets width = ChunkOffsets::bits32) {
    std::vector<std::vector<std::uint64_t>> offsets;
    for (const Mp4Track& t : tracks)
        offsets.push_back(offsets_for(t));
    Result<std::vector<std::uint8_t>> moov = write_moov(tracks, offsets, width);
    EXPECT_TRUE(moov) << moov.error().message;
    return moov ? *moov : std::vector<std::uint8_t>{};
}

// Parses the output and checks it is a single top-level box of type moov, then returns that box
// for path lookups.
Box moov_box(const std::vector<std::uint8_t>& bytes) {
    auto boxes = mux_testing::parse_boxes(bytes);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.at(0).type, "moov");
    return boxes.at(0);
}

// Entry list of a run-length box (stts or ctts) as (count, value) pairs.
std::vector<std::pair<std::uint32_t, std::int64_t>> runs(const Box& box) {
    std::vector<std::pair<std::uint32_t, std::int64_t>> out;
    // Payload layout: bytes 0-3 hold version and flags, 4-7 the entry count, and each 8-byte entry
    // from offset 8 holds a count followed by a value.
    const std::uint32_t count = box.u32(4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Version 1 values are reread as signed 32-bit, so a ctts offset of -3000 comes back
        // negative; version 0 values stay unsigned.
        const std::uint32_t value = box.u32(12 + 8 * i);
        out.emplace_back(box.u32(8 + 8 * i),
                         box.version() == 1
                             ? static_cast<std::int64_t>(static_cast<std::int32_t>(value))
                             : static_cast<std::int64_t>(value));
    }
    return out;
}

// Reads a count at `count_at` and that many 32-bit values right after it; stsz passes 8 because
// its bytes 4-7 hold the fixed sample size.
std::vector<std::uint32_t> u32_list(const Box& box, std::size_t count_at = 4) {
    std::vector<std::uint32_t> out;
    const std::uint32_t count = box.u32(count_at);
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back(box.u32(count_at + 4 + 4 * i));
    }
    return out;
}

// Fields go in the order size, duration, composition offset, sync; the audio cases reuse this with
// a 1024-tick duration.
Mp4Sample video(std::uint32_t size, std::int32_t offset, bool sync, std::uint32_t duration = 3000) {
    return Mp4Sample{size, duration, offset, sync};
}

// Each case lists one track's samples and the tables expected back; an absent optional means the
// box must not exist at all, which is not the same as an empty list.
TEST(SampleTable, OptionalBoxesAppearOnlyWhenNeeded) {
    struct Case {
        const char* name;
        std::vector<Mp4Sample> samples;
        bool audio;
        std::vector<std::pair<std::uint32_t, std::int64_t>> stts;
        std::optional<std::uint8_t> ctts_version;  // none: no ctts
        std::vector<std::pair<std::uint32_t, std::int64_t>> ctts;
        std::optional<std::vector<std::uint32_t>> stss;  // none: no stss
        bool edit = false;
    };
    // Equal neighbouring values merge into runs: B-frame offsets 6000, 15000, 3000, 3000, 6000
    // become four runs with a count of 2 for the two 3000s. An all-sync track gets no stss, while
    // a track with no sync sample gets an empty one, and the B-frame case is the only one
    // expecting an edts.
    const Case cases[] = {
        {"plain video: all sync, no offsets",
         {video(10, 0, true), video(11, 0, true), video(12, 0, true)},
         false,
         {{3, 3000}},
         std::nullopt,
         {},
         std::nullopt},
        {"one non-sync sample lists every sync sample",
         {video(10, 0, true), video(11, 0, false), video(12, 0, true), video(13, 0, false)},
         false,
         {{4, 3000}},
         std::nullopt,
         {},
         std::vector<std::uint32_t>{1, 3}},
        {"no sync sample at all: an empty stss",
         {video(10, 0, false), video(11, 0, false)},
         false,
         {{2, 3000}},
         std::nullopt,
         {},
         std::vector<std::uint32_t>{}},
        {"B-frames: ctts version 0 in runs",
         {video(10, 6000, true), video(11, 15000, false), video(12, 3000, false),
          video(13, 3000, false), video(14, 6000, false)},
         false,
         {{5, 3000}},
         0,
         {{1, 6000}, {1, 15000}, {2, 3000}, {1, 6000}},
         std::vector<std::uint32_t>{1},
         true},
        {"a negative offset: ctts version 1",
         {video(10, 3000, true), video(11, -3000, false), video(12, 0, false)},
         false,
         {{3, 3000}},
         1,
         {{1, 3000}, {1, -3000}, {1, 0}},
         std::vector<std::uint32_t>{1}},
        {"durations in runs",
         {video(1, 0, true, 3000), video(1, 0, true, 3000), video(1, 0, true, 3003),
          video(1, 0, true, 3000)},
         false,
         {{2, 3000}, {1, 3003}, {1, 3000}},
         std::nullopt,
         {},
         std::nullopt},
        {"audio never gets stss",
         {video(10, 0, false, 1024), video(11, 0, false, 1024)},
         true,
         {{2, 1024}},
         std::nullopt,
         {},
         std::nullopt},
        {"no samples", {}, false, {}, std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Mp4Track track =
            c.audio ? audio_sample_entry(2, asc, {}, 48000, 1, 2, 0, c.samples, TrackEnabled::yes)
                    : video_sample_entry(avcc, 64, 48, 90000, c.samples);
        const std::vector<std::uint8_t> bytes = moov_of({track});
        const Box moov = moov_box(bytes);
        const std::string stbl = "trak/mdia/minf/stbl/";
        // stts must exist even with no samples, where it decodes to no runs at all.
        auto stts = find_box(moov, stbl + "stts");
        ASSERT_TRUE(stts) << c.name;
        EXPECT_EQ(runs(*stts), c.stts) << c.name;
        auto ctts = find_box(moov, stbl + "ctts");
        // Presence is compared first so the version and entries are only read from a ctts that
        // exists.
        ASSERT_EQ(ctts.has_value(), c.ctts_version.has_value()) << c.name;
        if (ctts) {
            EXPECT_EQ(ctts->version(), *c.ctts_version) << c.name;
            EXPECT_EQ(runs(*ctts), c.ctts) << c.name;
        }
        auto stss = find_box(moov, stbl + "stss");
        ASSERT_EQ(stss.has_value(), c.stss.has_value()) << c.name;
        if (stss) {
            EXPECT_EQ(u32_list(*stss), *c.stss) << c.name;
        }
        auto stsz = find_box(moov, stbl + "stsz");
        ASSERT_TRUE(stsz) << c.name;
        // A fixed sample size of zero means every size is listed one by one, in decode order.
        EXPECT_EQ(stsz->u32(4), 0u) << c.name;
        std::vector<std::uint32_t> sizes;
        for (const Mp4Sample& s : c.samples)
            sizes.push_back(s.size);
        EXPECT_EQ(u32_list(*stsz, 8), sizes) << c.name;
        auto stsc = find_box(moov, stbl + "stsc");
        ASSERT_TRUE(stsc);
        // The stsc payload is expected to be the same bytes in every case, including the one with
        // no samples.
        EXPECT_EQ(mux_testing::to_hex(stsc->payload),
                  "00000000"
                  "00000001"
                  "00000001"
                  "00000001"
                  "00000001");
        // Only the B-frame case sets `edit`, so every other case must lack trak/edts.
        EXPECT_EQ(find_box(moov, "trak/edts").has_value(), c.edit) << c.name;
    }
}

// A nonzero composition offset and one non-sync sample make ctts, stss and edts all appear, so the
// full child order of stbl and trak can be checked.
TEST(SampleTable, ChildOrder) {
    Mp4Track track =
        video_sample_entry(avcc, 64, 48, 90000, {video(10, 3000, true), video(11, 0, false)});
    const std::vector<std::uint8_t> bytes = moov_of({track});
    auto stbl = find_box(moov_box(bytes), "trak/mdia/minf/stbl");
    ASSERT_TRUE(stbl);
    std::string order;
    for (const Box& child : stbl->children())
        order += child.type + " ";
    EXPECT_EQ(order, "stsd stts ctts stss stsc stsz stco ");
    auto trak = find_box(moov_box(bytes), "trak");
    order.clear();
    for (const Box& child : trak->children())
        order += child.type + " ";
    EXPECT_EQ(order, "tkhd edts mdia ");
}

// One video and two audio tracks; the second audio track is disabled and has no name, so its hdlr
// is expected to carry a default name.
TEST(Moov, HeadersOfAVideoAndTwoAudioTracks) {
    const std::vector<std::uint8_t> name = {'G', 'a', 'm', 'e'};
    std::vector<Mp4Track> tracks = {
        video_sample_entry(avcc, 1920, 1080, 90000, {video(100, 0, true), video(50, 0, false)}),
        audio_sample_entry(2, asc, name, 48000, 160000, 2, 1024, {video(7, 0, true, 1024)},
                           TrackEnabled::yes),
        audio_sample_entry(3, asc, {}, 44100, 96000, 1, 0, {video(6, 0, true, 1024)},
                           TrackEnabled::no),
    };
    const std::vector<std::uint8_t> bytes = moov_of(tracks);
    const Box moov = moov_box(bytes);

    auto mvhd = find_box(moov, "mvhd");
    ASSERT_TRUE(mvhd);
    // Version 0 mvhd: 4 bytes of version and flags plus 96 bytes of fields.
    EXPECT_EQ(mvhd->payload.size(), 4u + 96u);
    EXPECT_EQ(mvhd->u32(12), 1000u) << "movie timescale";
    // 6000 ticks at 90 kHz is 66.7 ms, expected as 67 in the 1000-per-second movie timescale.
    EXPECT_EQ(mvhd->u32(16), 67u) << "longest track: the video, 6000 ticks";
    // Rate 1.0 in 16.16 fixed point, then volume 1.0 in 8.8 fixed point.
    EXPECT_EQ(mvhd->u32(20), 0x00010000u);
    EXPECT_EQ(mvhd->u16(24), 0x0100);
    // Identity matrix: 1.0 in 16.16 at the first entry and 1.0 in 2.30 at the last.
    EXPECT_EQ(mvhd->u32(36), 0x00010000u) << "matrix";
    EXPECT_EQ(mvhd->u32(68), 0x40000000u) << "matrix";
    // Three tracks take ids 1 to 3, so the next free id is 4.
    EXPECT_EQ(mvhd->u32(96), 4u) << "next track id";

    struct Expected {
        std::uint32_t flags;
        std::uint32_t id;
        std::uint32_t duration;
        std::uint16_t alternate_group;
        std::uint16_t volume;
        std::uint32_t width;
        std::uint32_t height;
        const char* handler;
        std::string name;
        std::uint32_t timescale;
        std::uint32_t media_duration;
    };
    // tkhd flags 3 mean enabled plus in movie; TrackEnabled::no leaves only 2. The first audio
    // duration is a 21 ms empty edit plus 1024 ticks at 48 kHz (21.3 ms); the second audio track
    // is 1024 ticks at 44.1 kHz, 23.2 ms. Widths and heights are 16.16 fixed point, and audio
    // volume 0x0100 is 1.0.
    const Expected expected[] = {
        {3, 1, 67, 0, 0, 1920u << 16, 1080u << 16, "vide", "Nurvo Video", 90000, 6000},
        {3, 2, 21 + 21, 1, 0x0100, 0, 0, "soun", "Game", 48000, 1024},
        {2, 3, 23, 1, 0x0100, 0, 0, "soun", "Nurvo Audio", 44100, 1024},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        // The last argument picks the i-th match, so each pass reads the boxes of one trak in
        // order.
        auto tkhd = find_box(moov, "trak/tkhd", i);
        ASSERT_TRUE(tkhd) << i;
        // Version 0 tkhd: 4 bytes of version and flags plus 80 bytes of fields.
        EXPECT_EQ(tkhd->payload.size(), 4u + 80u);
        EXPECT_EQ(tkhd->flags(), e.flags) << i;
        EXPECT_EQ(tkhd->u32(12), e.id) << i;
        EXPECT_EQ(tkhd->u32(20), e.duration) << i;
        EXPECT_EQ(tkhd->u16(34), e.alternate_group) << i;
        EXPECT_EQ(tkhd->u16(36), e.volume) << i;
        EXPECT_EQ(tkhd->u32(76), e.width) << i;
        EXPECT_EQ(tkhd->u32(80), e.height) << i;

        auto mdhd = find_box(moov, "trak/mdia/mdhd", i);
        ASSERT_TRUE(mdhd);
        EXPECT_EQ(mdhd->u32(12), e.timescale) << i;
        EXPECT_EQ(mdhd->u32(16), e.media_duration) << i;
        EXPECT_EQ(mdhd->u16(20), 0x55C4) << "und";

        auto hdlr = find_box(moov, "trak/mdia/hdlr", i);
        ASSERT_TRUE(hdlr);
        // Bytes 8 to 11 hold the handler type, after version and flags and four more bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdlr->payload.data()) + 8, 4),
                  e.handler);
        // The name starts at byte 24 and fills the rest of the payload, ending in one zero byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hdlr->payload.data()) + 24,
                              hdlr->payload.size() - 24),
                  e.name + '\0');

        if (i > 0) {  // audio tracks only; the index counts the traks that have one
            auto udta_name = find_box(moov, "trak/udta/name", i - 1);
            ASSERT_TRUE(udta_name) << i;
            EXPECT_EQ(std::string(udta_name->payload.begin(), udta_name->payload.end()), e.name);
        }
    }
    // Only the two audio traks carry udta, so asking for a third match finds nothing.
    EXPECT_FALSE(find_box(moov, "trak/udta", 2)) << "the video track has no udta";
    auto url = find_box(moov, "trak/mdia/minf/dinf/dref/url ");
    ASSERT_TRUE(url);
    // A 12-byte url box is an 8-byte header plus version and flags with no location string; flag 1
    // marks the media as being in this same file.
    EXPECT_EQ(url->whole.size(), 12u);
    EXPECT_EQ(url->flags(), 1u);
    EXPECT_EQ(find_box(moov, "trak/mdia/minf/vmhd")->flags(), 1u);
    // The first smhd found belongs to the first audio track, with 4 bytes of version and flags and
    // 4 of balance and reserved.
    EXPECT_EQ(find_box(moov, "trak/mdia/minf/smhd", 1)->payload.size(), 8u);

    auto elst = find_box(moov, "trak/edts/elst", 0);
    ASSERT_TRUE(elst) << "the first audio track's edit list (the video has none)";
    // Version 0, two entries of segment duration, media time and rate; a media time of -1 marks
    // the empty edit, as in Mp4Edit.
    EXPECT_EQ(mux_testing::to_hex(elst->payload),
              "00000000"
              "00000002"
              "00000015"
              "ffffffff"
              "00010000"  // 21 ms empty
              "00000015"
              "00000000"
              "00010000");  // 21 ms of media from 0
}

// Offsets above 32 bits: stco keeps only their low 32 bits while co64 stores them whole.
TEST(Moov, ChunkOffsets) {
    Mp4Track track =
        video_sample_entry(avcc, 64, 48, 90000, {video(1, 0, true), video(1, 0, true)});
    // One track of two samples, so one list of two offsets; the first needs 33 bits, the second is
    // the largest 32-bit value.
    const std::vector<std::vector<std::uint64_t>> offsets = {{0x1'0000'0010, 0xFFFF'FFFF}};
    auto narrow = write_moov(std::span(&track, 1), offsets, ChunkOffsets::bits32);
    ASSERT_TRUE(narrow);
    auto stco = find_box(*narrow, "moov/trak/mdia/minf/stbl/stco");
    ASSERT_TRUE(stco);
    EXPECT_EQ(u32_list(*stco), (std::vector<std::uint32_t>{0x10, 0xFFFFFFFF})) << "low bits";
    EXPECT_FALSE(find_box(*narrow, "moov/trak/mdia/minf/stbl/co64"));

    auto wide = write_moov(std::span(&track, 1), offsets, ChunkOffsets::bits64);
    ASSERT_TRUE(wide);
    auto co64 = find_box(*wide, "moov/trak/mdia/minf/stbl/co64");
    ASSERT_TRUE(co64);
    EXPECT_EQ(co64->u32(4), 2u);
    EXPECT_EQ(co64->u64(8), 0x1'0000'0010u);
    EXPECT_EQ(co64->u64(16), 0xFFFF'FFFFu);
    // The two layouts differ only in entry width: two 8-byte offsets instead of two 4-byte ones
    // add 8 bytes.
    EXPECT_EQ(wide->size(), narrow->size() + 8);

    // Only pairs of track and offset list are written; the movie still counts every track.
    std::vector<Mp4Track> two = {track, track};
    auto one_list = write_moov(two, std::span(offsets).first(1), ChunkOffsets::bits32);
    ASSERT_TRUE(one_list);
    EXPECT_TRUE(find_box(*one_list, "moov/trak", 0));
    EXPECT_FALSE(find_box(*one_list, "moov/trak", 1));
    // The next id of 3 follows from the two tracks passed in, not from the one trak written.
    EXPECT_EQ(find_box(*one_list, "moov/mvhd")->u32(96), 3u);
}

// Each 32-bit field is tried at its largest value and one above; every refusal is an invalid_input
// error with its own message.
TEST(Moov, ThirtyTwoBitLimits) {
    // Builds a one-sample track at timescale 1000 and lets the lambda change one field, so each
    // case tests a single limit by itself.
    auto with = [](auto change) {
        Mp4Track track = video_sample_entry(avcc, 64, 48, 1000, {video(1, 0, true, 1)});
        change(track);
        return track;
    };
    struct Case {
        const char* name;
        Mp4Track track;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"movie duration 2^32 - 1 ms", with([](Mp4Track& t) { t.duration = 0xFFFFFFFF; }), nullptr},
        {"movie duration 2^32 ms", with([](Mp4Track& t) { t.duration = 0x1'0000'0000; }),
         "movie duration too large for a 32-bit MP4 field"},
        {"edit of 2^32 - 1 ms", with([](Mp4Track& t) {
             t.edits = {{0xFFFFFFFF, 0}};
         }),
         nullptr},
        {"edit of 2^32 ms", with([](Mp4Track& t) {
             t.edits = {{0x1'0000'0000, 0}};
         }),
         "edit duration too large for a 32-bit MP4 field"},
        {"media duration 2^32 - 1 ticks", with([](Mp4Track& t) { t.media_duration = 0xFFFFFFFF; }),
         nullptr},
        {"media duration 2^32 ticks", with([](Mp4Track& t) { t.media_duration = 0x1'0000'0000; }),
         "media duration too large for a 32-bit MP4 field"},
        {"timescale 0", with([](Mp4Track& t) { t.timescale = 0; }), "track timescale is 0"},
    };
    for (const Case& c : cases) {
        // One track with one sample, hence one list holding a single offset.
        const std::vector<std::vector<std::uint64_t>> offsets = {{0}};
        auto moov = write_moov(std::span(&c.track, 1), offsets, ChunkOffsets::bits32);
        if (c.error == nullptr) {
            ASSERT_TRUE(moov) << c.name << ": " << moov.error().message;
        } else {
            ASSERT_FALSE(moov) << c.name;
            EXPECT_EQ(moov.error().message, c.error) << c.name;
            EXPECT_EQ(moov.error().kind, ErrorKind::invalid_input) << c.name;
        }
    }
    // Real durations: 2^32 - 1 ms of 1 kHz samples passes; one tick more fails.
    Mp4Track longest = video_sample_entry(avcc, 64, 48, 1000, {video(1, 0, true, 0xFFFFFFFF)});
    // At 1000 ticks per second ticks and milliseconds coincide, so the track duration comes out as
    // 0xFFFFFFFF ms.
    EXPECT_EQ(longest.duration, 0xFFFFFFFFu);
    EXPECT_TRUE(write_moov(std::span(&longest, 1), std::vector<std::vector<std::uint64_t>>{{0}},
                           ChunkOffsets::bits32));
    Mp4Track longer = video_sample_entry(avcc, 64, 48, 1000,
                                         {video(1, 0, true, 0xFFFFFFFF), video(1, 0, true, 1)});
    // The two samples sum to 2^32 ms, one more than the field holds, so the movie duration check
    // refuses the track.
    auto refused =
        write_moov(std::span(&longer, 1), std::vector<std::vector<std::uint64_t>>{{0, 1}},
                   ChunkOffsets::bits32);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "movie duration too large for a 32-bit MP4 field");
}

}  // namespace
}  // namespace nurvo::mp4
