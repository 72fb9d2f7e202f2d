/*
 * Tests the cut on hand-built source tables, where every kept sample and edit can be worked out by
 * hand. movie() is 10 s of 30 fps video at a 90 kHz timescale with a keyframe every 30 frames,
 * plus 48 kHz audio in which every frame is a sync sample. Each test changes one thing in that
 * movie and checks cut_range's kept indices and edits, or its error text. The last two tests check
 * writer_tracks and the 32/64-bit offset threshold of chunk_offsets_for, next to mdat_header's own
 * threshold.
 */
#include "export/trim/cut.h"

#include <gtest/gtest.h>

#include "mux/mp4/moov_first.h"

namespace nurvo::exporter::trim {
namespace {

// A track of `count` samples of `duration` ticks, sync every `gop` samples (0: none).
mp4read::Mp4SourceTrack track(const char* handler, std::uint32_t timescale, std::size_t count,
                              std::uint32_t duration, std::size_t gop,
                              std::vector<mp4read::Mp4SourceEdit> edits = {}) {
    mp4read::Mp4SourceTrack t;
    t.handler = handler;
    t.timescale = timescale;
    t.edits = std::move(edits);
    t.enabled = true;
    // The sync flag follows i % gop: with gop 30, samples 0, 30, 60 and so on are sync; with gop
    // 1, every sample is; with gop 0, none is.
    for (std::size_t i = 0; i < count; ++i) {
        t.samples.push_back({1000 + i * 10, 10, duration, 0, gop != 0 && i % gop == 0});
    }
    return t;
}

// 10 s at 30 fps with a keyframe each second, and 48 kHz audio in 1024-sample frames.
SourceMovie movie() {
    SourceMovie m;
    m.timescale = 1000;
    m.duration = 10'000;
    m.tracks.push_back(track("vide", 90'000, 300, 3000, 30));
    // 469 frames of 1024 ticks make 480,256 ticks, about 10.005 s, just past the movie's 10 s.
    m.tracks.push_back(track("soun", 48'000, 469, 1024, 1));
    return m;
}

TEST(CutRange, RangesAreClampedAndMustLastOneTenthOfASecond) {
    struct Case {
        std::uint64_t start;
        std::optional<std::uint64_t> end;
        const char* error;
    };
    // An empty error text means the cut must succeed. 9,900 to the end of the clip is exactly 100
    // ms and passes, but 9,901 leaves 99 ms. 5,000 to 50,000 passes because its end is clamped to
    // the movie's 10,000.
    const Case cases[] = {
        {0, 99, "the selected range is too short"},
        {0, 100, ""},
        {9'900, std::nullopt, ""},
        {9'901, std::nullopt, "the selected range is too short"},
        {10'000, std::nullopt,
         "the selected range (10.000 s to the end) lies past the end of the clip, which is "
         "10.000 s long"},
        {20'000, std::nullopt,
         "the selected range (20.000 s to the end) lies past the end of the clip, which is "
         "10.000 s long"},
        {12'345, 15'000,
         "the selected range (12.345 s to 15.000 s) lies past the end of the clip, which is "
         "10.000 s long"},
        {5'000, 50'000, ""},
    };
    for (const Case& c : cases) {
        Result<Cut> cut = cut_range(movie(), c.start, c.end);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(cut) << c.start << ": " << cut.error().message;
        } else {
            ASSERT_FALSE(cut) << c.start;
            EXPECT_EQ(cut.error().message, c.error);
        }
    }
}

// 1.5 s is 135,000 video ticks, which is frame 45, and the keyframe at or before it is frame 30 at
// 90,000. Frame 89 starts at 267,000 (2.967 s), but frame 90 starts at exactly 3 s and is left
// out. The edit skips 135,000 - 90,000 = 45,000 ticks. For the audio, 1.5 s is 72,000 ticks, and
// 72,000 / 1024 = 70.3, so frame 70 starts the cut.
TEST(CutRange, StartsAtTheKeyframeBeforeAndHidesTheRestWithTheEdit) {
    Result<Cut> cut = cut_range(movie(), 1'500, 3'000);
    ASSERT_TRUE(cut) << cut.error().message;
    ASSERT_EQ(cut->tracks.size(), 2u);
    const TrimTrack& video = cut->tracks[0];
    EXPECT_EQ(video.first_sample, 30u) << "the keyframe at 1 s";
    EXPECT_EQ(video.samples.size(), 60u) << "frames 30 ... 89, the last presented before 3 s";
    ASSERT_EQ(video.edits.size(), 1u);
    EXPECT_EQ(video.edits[0], (mp4::Mp4Edit{1500, 45'000})) << "0.5 s into the keyframe";
    const TrimTrack& audio = cut->tracks[1];
    EXPECT_EQ(audio.first_sample, 70u) << "the frame starting at 1.4933 s";
    EXPECT_EQ(audio.edits[0], (mp4::Mp4Edit{1500, 72'000 - 70 * 1024}));
}

TEST(CutRange, AStartBeforeEverySyncSampleCutsAtTheFirstOne) {
    SourceMovie m = movie();
    // With sample 0 no longer sync, a start at 0.2 s has no keyframe at or before it. The cut then
    // begins at frame 30, and its edit cannot reach back before that frame, so media_time is 0.
    m.tracks[0].samples[0].sync = false;  // first keyframe at 1 s
    Result<Cut> cut = cut_range(m, 200, 3'000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->tracks[0].first_sample, 30u);
    EXPECT_EQ(cut->tracks[0].edits[0].media_time, 0);
}

TEST(CutRange, TracksLeftOutAndTheVideoRule) {
    SourceMovie audio_only = movie();
    audio_only.tracks.erase(audio_only.tracks.begin());
    Result<Cut> none = cut_range(audio_only, 0, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no video in the selected range");

    SourceMovie no_sync = movie();
    // The two tracks added here keep nothing: one video track has no sync sample and the other is
    // neither video nor sound. That leaves only movie()'s two tracks.
    no_sync.tracks.push_back(track("vide", 90'000, 300, 3000, 0));  // never a sync sample
    no_sync.tracks.push_back(track("text", 1000, 10, 1000, 1));     // not video or sound
    Result<Cut> cut = cut_range(no_sync, 0, std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->tracks.size(), 2u);
}

TEST(CutRange, ALeadingEmptyEditIsKeptOnlyWhileTheCutStartsBeforeIt) {
    SourceMovie m = movie();
    // The 21 ms empty edit (media time -1) puts the audio media 21 ms late in the movie.
    m.tracks[1].edits = {{21, -1}, {9'979, 0}};
    Result<Cut> at_zero = cut_range(m, 0, std::nullopt);
    ASSERT_TRUE(at_zero);
    EXPECT_EQ(at_zero->tracks[1].edits, (std::vector<mp4::Mp4Edit>{{21, -1}, {9'979, 0}}));
    Result<Cut> at_one = cut_range(m, 1'000, std::nullopt);
    ASSERT_TRUE(at_one);
    ASSERT_EQ(at_one->tracks[1].edits.size(), 1u);
    // 0.979 s of audio media before the start (46,992 ticks): frame 45 starts at 46,080.
    EXPECT_EQ(at_one->tracks[1].first_sample, 45u);
    // At 1 s the audio media is 1,000 - 21 = 979 ms in, or 46,992 ticks. 46,992 / 1024 = 45.9, so
    // frame 45 at 46,080 starts the cut, and the edit skips 912 ticks of it.
    EXPECT_EQ(at_one->tracks[1].edits[0], (mp4::Mp4Edit{9'000, 46'992 - 45 * 1024}));
}

TEST(WriterTracks, IdsInKeptOrderAndTheWritersRefusals) {
    Result<Cut> cut = cut_range(movie(), 0, 1'000);
    ASSERT_TRUE(cut);
    Result<std::vector<mp4::Mp4Track>> tracks = writer_tracks(*cut);
    ASSERT_TRUE(tracks);
    EXPECT_EQ((*tracks)[1].track_id, 2u);
    // The track duration is in movie ticks (1 s to 1,000), while media_duration is in track ticks:
    // frames 0 to 29 of 3,000 each.
    EXPECT_EQ((*tracks)[0].duration, 1'000u);
    EXPECT_EQ((*tracks)[0].media_duration, 30u * 3000);

    Cut zero = *cut;
    zero.tracks[1].timescale = 0;
    EXPECT_EQ(writer_tracks(zero).error().message, "track timescale is 0");
    Cut empty = *cut;
    for (TrimTrack& t : empty.tracks) {
        t.samples.clear();
    }
    EXPECT_EQ(writer_tracks(empty).error().message, "no samples to write");
}

TEST(ChunkOffsets, SixtyFourBitsFromTheEstimatesThreshold) {
    // P + 40 n + 32 >= 0xFFF00000.
    EXPECT_EQ(chunk_offsets_for(0xFFF0'0000ull - 32 - 40 * 100 - 1, 100),
              mp4::ChunkOffsets::bits32);
    EXPECT_EQ(chunk_offsets_for(0xFFF0'0000ull - 32 - 40 * 100, 100), mp4::ChunkOffsets::bits64);
    // T / 40 is a whole number, so 40 n alone reaches T, and the 32 bytes push the sum past it.
    EXPECT_EQ(chunk_offsets_for(0, 0xFFF0'0000ull / 40), mp4::ChunkOffsets::bits64);
    // A payload near UINT64_MAX would wrap around if the terms were added naively; the expected
    // bits64 shows no such wrap.
    EXPECT_EQ(chunk_offsets_for(UINT64_MAX - 5, 1), mp4::ChunkOffsets::bits64);
    // The mdat header grows to 16 bytes only when P + 8 reaches 2^32.
    EXPECT_EQ(mp4::mdat_header(0xFFFF'FFFFull - 8).size(), 8u);
    EXPECT_EQ(mp4::mdat_header(0xFFFF'FFFFull - 7).size(), 16u);
}

}  // namespace
}  // namespace nurvo::exporter::trim
