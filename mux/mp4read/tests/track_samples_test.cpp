/*
 * Tests read_all_track_samples and read_track_samples on moov payloads built in memory, with no
 * file involved. read_tracks builds one trak per TrackSpec inside a moov payload, and read_one
 * also checks that exactly one track comes back. five_samples() is the base track that most rows
 * change, and rows() turns compact tables into the expected sample list. Together the tests cover
 * how stts, ctts, stss, stsc and chunk offsets expand into samples, which table edges are
 * tolerated, the per-track fields, which damage fails the whole read, and how the iterator ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mux/mp4read/errors.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/tests/mp4_builder.h"

namespace nurvo::mp4read {
namespace {

using namespace testing;

// moov_payload puts an mvhd before the traks, so the payload has the same layout as a real moov.
Result<std::vector<Mp4SourceTrack>> read_tracks(const std::vector<TrackSpec>& specs) {
    std::vector<ByteVec> traks;
    for (const TrackSpec& spec : specs) {
        traks.push_back(trak(spec));
    }
    const ByteVec payload = moov_payload(traks);
    return read_all_track_samples(payload);
}

// Returns the error unchanged. On success, moves the single track out of the vector.
Result<Mp4SourceTrack> read_one(const TrackSpec& spec) {
    auto tracks = read_tracks({spec});
    if (!tracks) {
        return fail(tracks.error());
    }
    // EXPECT rather than ASSERT, because this function returns a value.
    EXPECT_EQ(tracks->size(), 1u);
    return std::move(tracks->front());
}

// Five samples in chunks of 2, 2 and 1 at offsets 1000, 2000 and 3000.
TrackSpec five_samples() {
    TrackSpec spec;
    spec.sizes = {10, 20, 30, 40, 50};
    spec.stts = {{5, 3000}};
    spec.stsc = {{1, 2}, {3, 1}};
    spec.chunk_offsets = {1000, 2000, 3000};
    return spec;
}

// The field order must match Mp4SourceSample, because rows() brace-initialises one from these
// fields in order.
struct Row {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t duration;
    std::int32_t composition_offset;
    bool sync;
};

std::vector<Mp4SourceSample> rows(const std::vector<Row>& table) {
    std::vector<Mp4SourceSample> samples;
    for (const Row& r : table) {
        samples.push_back({r.offset, r.size, r.duration, r.composition_offset, r.sync});
    }
    return samples;
}

// Chunk 1 at 1000 holds sizes 10 and 20, giving offsets 1000 and 1010. Chunk 2 at 2000 holds 30
// and 40, giving 2000 and 2030. Chunk 3 holds 50 at 3000. The ctts runs cover 1 + 2 + 1 = 4
// samples, so the fifth gets 0.
TEST(TrackSamples, ExpandsChunksSizesDurationsOffsetsAndSync) {
    TrackSpec spec = five_samples();
    // The -3000 is stored in the box as a 32-bit pattern and read back through an int32 cast.
    spec.ctts = std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 6000}, {2, -3000}, {1, 0}};
    spec.stss = std::vector<std::uint32_t>{1, 4};
    auto track = read_one(spec);
    ASSERT_TRUE(track.has_value()) << track.error().message;
    EXPECT_EQ(track->samples, rows({{1000, 10, 3000, 6000, true},
                                    {1010, 20, 3000, -3000, false},
                                    {2000, 30, 3000, -3000, false},
                                    {2030, 40, 3000, 0, true},
                                    {3000, 50, 3000, 0, false}}));  // past the ctts list: 0
}

TEST(TrackSamples, TableEdgesThatStillRead) {
    struct Case {
        const char* what;
        void (*change)(TrackSpec&);
        std::vector<Row> samples;
    };
    const Case cases[] = {
        {"stts shorter than the samples repeats its last delta",
         [](TrackSpec& s) {
             // Samples 1 to 3 get 100, 200, 200. The entry with a count of 0 is skipped by
             // RunTable::next, so samples 4 and 5 repeat 200 rather than using 999.
             s.stts = {{1, 100}, {2, 200}, {0, 999}};
         },
         {{1000, 10, 100, 0, true},
          {1010, 20, 200, 0, true},
          {2000, 30, 200, 0, true},
          {2030, 40, 200, 0, true},
          {3000, 50, 200, 0, true}}},
        {"stts longer than the samples is cut",
         [](TrackSpec& s) {
             // The first run covers samples 1 to 3, and the second run's first two values cover 4
             // and 5. The rest of that run and the third entry are never read.
             s.stts = {{3, 100}, {9, 200}, {4, 300}};
         },
         {{1000, 10, 100, 0, true},
          {1010, 20, 100, 0, true},
          {2000, 30, 100, 0, true},
          {2030, 40, 200, 0, true},
          {3000, 50, 200, 0, true}}},
        {"empty stts gives duration 0",
         [](TrackSpec& s) { s.stts = {}; },
         {{1000, 10, 0, 0, true},
          {1010, 20, 0, 0, true},
          {2000, 30, 0, 0, true},
          {2030, 40, 0, 0, true},
          {3000, 50, 0, 0, true}}},
        {"stss numbers 0 and above the count are ignored",
         [](TrackSpec& s) {
             // Only 2 lies in 1..5. Number 0 would index before the first sample and is skipped
             // like 6 and 0xFFFFFFFF.
             s.stss = std::vector<std::uint32_t>{0, 2, 6, 0xFFFFFFFF};
         },
         {{1000, 10, 3000, 0, false},
          {1010, 20, 3000, 0, true},
          {2000, 30, 3000, 0, false},
          {2030, 40, 3000, 0, false},
          {3000, 50, 3000, 0, false}}},
        {"empty stss: no sync sample",
         [](TrackSpec& s) { s.stss = std::vector<std::uint32_t>{}; },
         {{1000, 10, 3000, 0, false},
          {1010, 20, 3000, 0, false},
          {2000, 30, 3000, 0, false},
          {2030, 40, 3000, 0, false},
          {3000, 50, 3000, 0, false}}},
        {"fixed sample size",
         [](TrackSpec& s) { s.fixed_size = 7, s.sample_count = 5; },
         {{1000, 7, 3000, 0, true},
          {1007, 7, 3000, 0, true},
          {2000, 7, 3000, 0, true},
          {2007, 7, 3000, 0, true},
          {3000, 7, 3000, 0, true}}},
        {"64-bit chunk offsets",
         [](TrackSpec& s) {
             // Each offset needs more than 32 bits, so the samples only read correctly through
             // 64-bit co64 entries.
             s.co64 = true, s.chunk_offsets = {1ull << 33, 1ull << 34, 1ull << 35};
         },
         {{1ull << 33, 10, 3000, 0, true},
          {(1ull << 33) + 10, 20, 3000, 0, true},
          {1ull << 34, 30, 3000, 0, true},
          {(1ull << 34) + 30, 40, 3000, 0, true},
          {1ull << 35, 50, 3000, 0, true}}},
        {"a chunk run holding more than remain is cut at the count",
         [](TrackSpec& s) {
             // Chunk 1 takes 4 samples, at 1000, 1010, 1030 and 1060. Chunk 2 would also take 4,
             // but only 1 remains, so it holds one sample at 2000 and chunk 3 is never used.
             s.stsc = {{1, 4}};
         },
         {{1000, 10, 3000, 0, true},
          {1010, 20, 3000, 0, true},
          {1030, 30, 3000, 0, true},
          {1060, 40, 3000, 0, true},
          {2000, 50, 3000, 0, true}}},
        {"chunks before the first stsc entry and runs of 0 hold nothing",
         [](TrackSpec& s) {
             // Chunk 1 at 500 comes before the first entry and holds 0 samples. Chunk 2 holds 3
             // samples: 1000, 1010, 1030. Chunk 3 holds 0. Chunk 4 holds the remaining 2: 3000 and
             // 3040.
             s.stsc = {{2, 3}, {3, 0}, {4, 2}};
             s.chunk_offsets = {500, 1000, 2000, 3000};
         },
         {{1000, 10, 3000, 0, true},
          {1010, 20, 3000, 0, true},
          {1030, 30, 3000, 0, true},
          {3000, 40, 3000, 0, true},
          {3040, 50, 3000, 0, true}}},
        {"out of order stsc: the last entry in the list that has begun applies",
         [](TrackSpec& s) {
             // The suffix minima of the first chunks are [1, 2, 2]. Chunk 1 uses entry 0, giving 1
             // sample. Chunks 2 and 3 use the later entry {2, 3}, so the earlier {3, 2} never
             // applies. Chunk 2 holds 2000, 2020 and 2050, and chunk 3 holds only the one
             // remaining sample, at 3000.
             s.stsc = {{1, 1}, {3, 2}, {2, 3}};
         },
         {{1000, 10, 3000, 0, true},
          {2000, 20, 3000, 0, true},
          {2020, 30, 3000, 0, true},
          {2050, 40, 3000, 0, true},
          {3000, 50, 3000, 0, true}}},
    };
    for (const Case& c : cases) {
        TrackSpec spec = five_samples();
        c.change(spec);
        auto track = read_one(spec);
        ASSERT_TRUE(track.has_value()) << c.what << ": " << track.error().message;
        EXPECT_EQ(track->samples, rows(c.samples)) << c.what;
    }
}

// The handler and timescale are set before each row's change. The codec, width and height stay at
// the TrackSpec defaults even for a sound handler, which is what the final checks expect.
TEST(TrackSamples, TrackFieldsNameEditsAndSampleEntry) {
    struct Case {
        const char* what;
        void (*change)(TrackSpec&);
        std::string name;
        std::vector<std::pair<std::uint64_t, std::int64_t>> edits;
        bool enabled;
    };
    const Case cases[] = {
        {"hdlr name, no edits", [](TrackSpec&) {}, "Handler Name", {}, true},
        {"udta name wins; trailing zeros go",
         [](TrackSpec& s) { s.udta_name = std::string("Game audio\0\0", 12); },
         "Game audio",
         {},
         true},
        {"hdlr name with bytes that are not UTF-8",
         [](TrackSpec& s) { s.hdlr_name = "Mic \xFF"; },
         "Mic \xEF\xBF\xBD",
         {},
         true},
        {"version 0 edits: an empty edit, then the media",
         [](TrackSpec& s) {
             // -1 is written as a 32-bit field and read back through an int32 cast, then widened,
             // so it stays -1 in the 64-bit media time.
             s.edits = std::vector<std::pair<std::uint64_t, std::int64_t>>{{21, -1}, {1000, 0}};
         },
         "Handler Name",
         {{21, -1}, {1000, 0}},
         true},
        {"version 1 edits",
         [](TrackSpec& s) {
             s.elst_version = 1;
             s.edits = std::vector<std::pair<std::uint64_t, std::int64_t>>{
                 {5'000'000'000, 6'000'000'000}};
         },
         "Handler Name",
         {{5'000'000'000, 6'000'000'000}},
         true},
        {"an edts without elst has no edits",
         [](TrackSpec& s) {
             s.edits = std::vector<std::pair<std::uint64_t, std::int64_t>>{{1, 1}};
             // A missing elst inside an edts gives an empty edit list rather than an error.
             s.replace["elst"] = std::nullopt;
         },
         "Handler Name",
         {},
         true},
        {"disabled track", [](TrackSpec& s) { s.tkhd_flags = 2; }, "Handler Name", {}, false},
    };
    for (const Case& c : cases) {
        TrackSpec spec = five_samples();
        spec.handler = "soun";
        spec.timescale = 44'100;
        c.change(spec);
        auto track = read_one(spec);
        ASSERT_TRUE(track.has_value()) << c.what << ": " << track.error().message;
        EXPECT_EQ(track->handler, "soun") << c.what;
        EXPECT_EQ(track->name, c.name) << c.what;
        std::vector<std::pair<std::uint64_t, std::int64_t>> edits;
        for (const Mp4SourceEdit& e : track->edits) {
            edits.emplace_back(e.segment_duration, e.media_time);
        }
        EXPECT_EQ(edits, c.edits) << c.what;
        EXPECT_EQ(track->enabled, c.enabled) << c.what;
        EXPECT_EQ(track->timescale, 44'100u) << c.what;
        EXPECT_EQ(track->width, 320) << c.what;
        EXPECT_EQ(track->height, 180) << c.what;
        EXPECT_EQ(track->sample_entry, sample_entry("avc1")) << c.what;
    }
}

// Each row damages the second of two tracks. The first track is valid, so the whole read fails on
// the later track alone.
TEST(TrackSamples, EveryDamageIsUnsupportedOrDamagedTrack) {
    struct Case {
        const char* what;
        const char* box;
        std::optional<ByteVec> payload;
    };
    // Reasons per row: a 3-byte tkhd fails the size-below-4 check before its version is looked at.
    // elst claims 2 entries of 12 bytes, needing 32, but holds 20. stsd's first entry claims 20
    // bytes but has only 8. stsz claims 5 sizes, needing 32, but holds 16. A stts count of
    // 0xFFFFFFFF is checked in 64 bits. stsc {1, 1} gives 3 chunks × 1 sample = 3 < 5. With no
    // stco or co64 there are no chunks, so 0 of 5 samples are assigned.
    const Case cases[] = {
        {"no tkhd", "tkhd", std::nullopt},
        {"tkhd of 3 bytes", "tkhd", ByteVec{2, 0, 0}},
        {"tkhd version 0 with 83 bytes", "tkhd", ByteVec(83)},
        {"elst shorter than 8 bytes", "elst", ByteVec(7)},
        {"elst entries past the box", "elst",
         Writer().u32(0).u32(2).u32(1).u32(0).u32(0x10000).take()},
        {"no mdia", "mdia", std::nullopt},
        {"mdhd version 2", "mdhd", join({{2}, ByteVec(40)})},
        {"hdlr with 11 bytes", "hdlr", ByteVec(11)},
        {"no stbl", "stbl", std::nullopt},
        {"stsd with 7 bytes", "stsd", ByteVec(7)},
        {"stsd without a complete entry", "stsd",
         Writer().u32(0).u32(1).u32(20).text("avc1").take()},
        {"no stsz", "stsz", std::nullopt},
        {"stsz with 11 bytes", "stsz", ByteVec(11)},
        {"stsz sizes past the box", "stsz", Writer().u32(0).u32(0).u32(5).u32(10).take()},
        {"no stts", "stts", std::nullopt},
        {"stts entry past the box", "stts", Writer().u32(0).u32(2).u32(5).u32(3000).u32(1).take()},
        {"stts count far past the box", "stts",
         Writer().u32(0).u32(0xFFFFFFFF).u32(5).u32(3000).take()},
        {"ctts shorter than 8 bytes", "ctts", ByteVec(7)},
        {"ctts entry past the box", "ctts", Writer().u32(0).u32(1).u32(5).take()},
        {"stss shorter than 8 bytes", "stss", ByteVec(4)},
        {"stss entry past the box", "stss", Writer().u32(0).u32(2).u32(1).take()},
        {"stco list past the box", "stco",
         Writer().u32(0).u32(4).u32(1000).u32(2000).u32(3000).take()},
        {"no stsc", "stsc", std::nullopt},
        {"stsc shorter than 8 bytes", "stsc", ByteVec(4)},
        {"stsc entry past the box", "stsc", Writer().u32(0).u32(1).u32(1).u32(2).take()},
        {"chunks cannot hold every sample", "stsc",
         Writer().u32(0).u32(1).u32(1).u32(1).u32(1).take()},
        {"no chunk offsets at all", "stco", std::nullopt},
    };
    for (const Case& c : cases) {
        TrackSpec spec = five_samples();
        // Adds edits, ctts and stss, so those boxes exist in the track and the rows can damage
        // them.
        spec.edits = std::vector<std::pair<std::uint64_t, std::int64_t>>{{1, 0}};
        spec.ctts = std::vector<std::pair<std::uint32_t, std::int32_t>>{{5, 0}};
        spec.stss = std::vector<std::uint32_t>{1};
        spec.replace[c.box] = c.payload;
        auto tracks = read_tracks({five_samples(), spec});
        ASSERT_FALSE(tracks.has_value()) << c.what;
        EXPECT_EQ(tracks.error().message, errors::damaged_track) << c.what;
        EXPECT_EQ(tracks.error().kind, ErrorKind::invalid_data) << c.what;
    }
}

TEST(TrackSamples, IteratesTraksOnlyAndEndsAfterTheLast) {
    const ByteVec payload = join({mvhd(0, 1000, 0), box("free", {}), trak(five_samples()),
                                  box("udta", {}), trak(five_samples())});
    TrakIterator traks(payload);
    int count = 0;
    // The outer optional is empty once no trak is left. The inner Result carries each track's
    // error.
    while (auto track = read_track_samples(traks)) {
        ASSERT_TRUE(*track) << (*track).error().message;
        ++count;
    }
    EXPECT_EQ(count, 2);
    // A call after the end keeps returning an empty optional.
    EXPECT_FALSE(read_track_samples(traks).has_value());
}

}  // namespace
}  // namespace nurvo::mp4read
