/*
 * Tests write_clip and clip_chunk_offsets against an in-memory sink. Samples are built from
 * payloads whose first two bytes name the track and the index. The written bytes are parsed back
 * into boxes, and each chunk offset is followed to check that it lands on the right payload.
 * Further cases check that range and sample-rate errors come before any byte reaches the sink, and
 * that a failing sink write ends the clip with the sink's own error.
 */
#include "mux/clip/clip_writer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::clip {
namespace {

using mux_testing::Box;
using mux_testing::find_box;
using mux_testing::from_hex;

// Collects every written byte. fail_after(n) lets n writes through and fails every later one
// without storing its bytes. The default of -1 never reaches 0, so such a sink never fails.
class MemorySink final : public ByteSink {
  public:
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        if (fail_after_writes_ == 0) {
            return fail("disk full");
        }
        --fail_after_writes_;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    void fail_after(int writes) { fail_after_writes_ = writes; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    int fail_after_writes_ = -1;
};

// The cases pin the switch point: with payload P and S samples, 32-bit offsets are expected while
// P + 32·S + 32 + 65,552 stays below 2^32. With 1000 samples, P = 2^32 − 65,584 − 32,000 reaches
// 2^32 exactly and needs 64 bits, while one byte less does not.
TEST(ClipWriter, ChunkOffsetWidthFollowsTheEstimate) {
    constexpr std::uint64_t two_32 = std::uint64_t{1} << 32;
    struct Case {
        std::uint64_t payload;
        std::uint64_t samples;
        mp4::ChunkOffsets expected;
    };
    const Case cases[] = {
        {0, 0, mp4::ChunkOffsets::bits32},
        {two_32 - 32 - 65'552 - 1, 0, mp4::ChunkOffsets::bits32},  // one byte short
        {two_32 - 32 - 65'552, 0, mp4::ChunkOffsets::bits64},      // reaches 2^32
        {two_32 - 32 - 65'552 - 32 * 1000, 1000, mp4::ChunkOffsets::bits64},
        {two_32 - 32 - 65'552 - 32 * 1000 - 1, 1000, mp4::ChunkOffsets::bits32},
        {0, (two_32 - 32 - 65'552) / 32, mp4::ChunkOffsets::bits64},
        {UINT64_MAX, UINT64_MAX, mp4::ChunkOffsets::bits64},  // no wrap-around
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip_chunk_offsets(c.payload, c.samples), c.expected)
            << c.payload << " + 32 x " << c.samples;
    }
}

// Payload bytes that tell samples apart: track, index, then filler.
struct Payloads {
    std::vector<std::vector<std::uint8_t>> storage;

    // Each payload must be at least two bytes long. The returned span points at the stored copy,
    // and reserving storage up front keeps the outer vector from reallocating between calls.
    std::span<const std::uint8_t> make(std::uint8_t track, std::uint8_t index, std::size_t size) {
        std::vector<std::uint8_t> bytes(size, 0x5A);
        bytes[0] = track;
        bytes[1] = index;
        storage.push_back(std::move(bytes));
        return storage.back();
    }
};

// Samples given as (payload, duration, composition offset, sync).
struct SampleSpec {
    std::span<const std::uint8_t> payload;
    std::uint32_t duration = 0;
    std::int32_t composition_offset = 0;
    bool sync = false;
};

ClipSamples samples_of(std::initializer_list<SampleSpec> specs) {
    ClipSamples samples;
    for (const SampleSpec& spec : specs) {
        samples.add(spec.payload, spec.duration, spec.composition_offset, spec.sync);
    }
    return samples;
}

const VideoFormat format{from_hex("0164001fffe1000467640000010004"
                                  "68ee3c80"),
                         33333, 320, 180};

TEST(ClipWriter, TracksNumberingFlagsAndPayloadPositions) {
    Payloads p;
    p.storage.reserve(64);
    const ClipSamples video = samples_of({
        {p.make(1, 0, 40), 3000, 0, true},
        {p.make(1, 1, 30), 3000, 0, false},
        {p.make(1, 2, 20), 3000, 0, false},
    });
    // There are three audio tracks, and the middle one has no samples. The written file therefore
    // holds tracks 1 to 3: the video, the first audio track and the last audio track.
    std::vector<ClipAudioTrack> audio(3);
    audio[0] = {from_hex("1190"),
                samples_of({{p.make(2, 0, 9), 1024, 0, true}, {p.make(2, 1, 8), 1024, 0, true}}),
                "Game",
                48000,
                160000,
                1024,
                2};
    audio[1] = {from_hex("1210"), {}, "Silent", 44100, 96000, 0, 2};  // no samples: left out
    audio[2] = {
        from_hex("1208"), samples_of({{p.make(3, 0, 7), 1024, 0, true}}), "", 44100, 96000, 0, 1};

    MemorySink sink;
    Result<ClipFileStats> stats = write_clip(sink, {format, video, audio});
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->bytes, sink.bytes().size());
    EXPECT_EQ(stats->video_frames, 3u);
    EXPECT_EQ(stats->audio_frames, 3u);
    // Three video frames of 3000 ticks make 9000 ticks, which is 100 ms at 90 kHz and the longest
    // track.
    EXPECT_EQ(stats->duration_ms, 100u) << "video 9000 ticks; audio 21 + 43 ms";

    const auto top = mux_testing::parse_boxes(sink.bytes());
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(top[1].type, "moov");
    EXPECT_EQ(top[2].type, "mdat");
    // mdat is its 8-byte header followed by every sample payload back to back: 114 payload bytes
    // here.
    EXPECT_EQ(top[2].whole.size(), 8u + 40 + 30 + 20 + 9 + 8 + 7);

    const Box& moov = top[1];
    struct Track {
        std::uint32_t id;
        std::uint32_t flags;
        std::uint8_t marker;
        std::size_t samples;
    };
    // Holds the expected id, tkhd flags, first payload byte and sample count for each written
    // track. Only the last audio track lacks flag bit 1.
    const Track tracks[] = {{1, 3, 1, 3}, {2, 3, 2, 2}, {3, 2, 3, 1}};
    ASSERT_FALSE(find_box(moov, "trak", 3)) << "the track without samples is left out";
    for (std::size_t t = 0; t < 3; ++t) {
        auto tkhd = find_box(moov, "trak/tkhd", t);
        ASSERT_TRUE(tkhd);
        EXPECT_EQ(tkhd->u32(12), tracks[t].id);
        EXPECT_EQ(tkhd->flags(), tracks[t].flags);
        // stsc puts one sample in each chunk, so stco holds one offset per sample. Each offset
        // must land on that sample's track and index bytes.
        auto stco = find_box(moov, "trak/mdia/minf/stbl/stco", t);
        ASSERT_TRUE(stco);
        ASSERT_EQ(stco->u32(4), tracks[t].samples);
        for (std::uint32_t s = 0; s < tracks[t].samples; ++s) {
            const std::uint32_t offset = stco->u32(8 + 4 * s);
            ASSERT_LT(offset + 1, sink.bytes().size());
            EXPECT_EQ(sink.bytes()[offset], tracks[t].marker) << t << ":" << s;
            EXPECT_EQ(sink.bytes()[offset + 1], s) << t << ":" << s;
        }
    }
    // Only audio traks carry udta, so name index 0 is the track called Game. Index 1 is the track
    // given an empty name, which receives a default name instead.
    auto name = find_box(moov, "trak/udta/name", 1);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(name->payload.begin(), name->payload.end()), "Nurvo Audio");
    auto first_name = find_box(moov, "trak/udta/name", 0);
    EXPECT_EQ(std::string(first_name->payload.begin(), first_name->payload.end()), "Game");

    // Decode-time order: every track starts at 0 (taken by track index), then the second audio
    // frame at 21.3 ms comes before the video frame at 33.3 ms.
    std::string order;
    // Walks mdat from just past its 8-byte header. Each payload's length is found by matching its
    // track and index bytes in storage, which relies on every (track, index) pair being unique.
    for (std::size_t at = top[2].whole.data() - sink.bytes().data() + 8;
         at < sink.bytes().size();) {
        const std::uint8_t track = sink.bytes()[at];
        const std::uint8_t index = sink.bytes()[at + 1];
        order += std::to_string(track) + ":" + std::to_string(index) + " ";
        std::size_t size = 0;
        for (const auto& bytes : p.storage) {
            if (bytes[0] == track && bytes[1] == index)
                size = bytes.size();
        }
        at += size;
    }
    EXPECT_EQ(order, "1:0 2:0 3:0 2:1 1:1 1:2 ");
}

TEST(ClipWriter, RefusesASampleRateOfZeroBeforeWriting) {
    // A default-constructed audio track with timescale 0 and no video samples must come back as an
    // error with the sink untouched.
    std::vector<ClipAudioTrack> audio(1);
    audio[0].timescale = 0;
    MemorySink sink;
    Result<ClipFileStats> stats = write_clip(sink, {format, {}, audio});
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, "audio sample rate is 0");
    EXPECT_TRUE(sink.bytes().empty());
}

TEST(ClipWriter, SinkFailuresEndTheWrite) {
    Payloads p;
    p.storage.reserve(4);
    const ClipSamples video =
        samples_of({{p.make(1, 0, 10), 3000, 0, true}, {p.make(1, 1, 10), 3000, 0, false}});
    // Failing the first, second or third sink write must each surface the sink's own message
    // rather than a partial success.
    for (int writes : {0, 1, 2}) {
        MemorySink sink;
        sink.fail_after(writes);
        Result<ClipFileStats> stats = write_clip(sink, {format, video, {}});
        ASSERT_FALSE(stats) << writes;
        EXPECT_EQ(stats.error().message, "disk full");
    }
}

TEST(ClipWriter, MoovErrorsComeBeforeAnyByte) {
    Payloads p;
    p.storage.reserve(2);
    // A frame lasting 2^32 - 1 ticks at 90 kHz is 13.3 hours of media, fine; two of them pass
    // the 32-bit media duration.
    const ClipSamples video = samples_of(
        {{p.make(1, 0, 10), 0xFFFFFFFF, 0, true}, {p.make(1, 1, 10), 0xFFFFFFFF, 0, false}});
    MemorySink sink;
    // Two frames of 0xFFFFFFFF ticks sum past 2^32, so the range check must refuse them before the
    // sink sees a single byte.
    Result<ClipFileStats> stats = write_clip(sink, {format, video, {}});
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, "media duration too large for a 32-bit MP4 field");
    EXPECT_TRUE(sink.bytes().empty());
}

}  // namespace
}  // namespace nurvo::clip
