// Where a saved clip ends: the newest picture when the save began, the wait for its audio, and
// the copied segments cut back to it.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/capture/clip_end.h"

namespace nurvo::service::capture {
namespace {

// A ring from a packet list: "v0k" is a video keyframe at 0 ms (33 ms long), "v33" a video
// frame ("v200@66" one decoded at 66 ms), "a0" an audio packet of track 0 at 0 ms (21 ms long),
// "b0" one of track 1.
ring::ReplayRing ring_of(const std::string& words, std::vector<std::uint8_t> tracks = {}) {
    // The limits are large enough that no packet a case pushes is dropped.
    ring::ReplayRing ring(std::int64_t{1} << 40, std::uint64_t{1} << 40);
    // Each listed track gets a default audio format; audio_reaches looks at every track listed
    // here, as the case of a track without packets shows.
    for (const std::uint8_t track : tracks) {
        ring.audio_formats.push_back(TrackAudioFormat{track, {}});
    }
    std::istringstream list(words);
    for (std::string word; list >> word;) {
        // Any word not starting with 'v' is audio, and 'b' selects track 1 while any other letter
        // selects track 0.
        const bool video = word[0] == 'v';
        // "v200@66": a picture at 200 ms decoded at 66 ms (B-frames).
        const std::size_t at = word.find('@');
        const std::string decode = at == std::string::npos ? "" : word.substr(at + 1);
        word = word.substr(0, at);
        // The decode part is cut off before this check, so "v100k@33" gives a keyframe with pts
        // 100 000 us and dts 33 000 us.
        const bool key = word.back() == 'k';
        const std::string ms = word.substr(1, word.size() - 1 - (key ? 1 : 0));
        const std::int64_t at_us = std::stoll(ms) * 1000;
        const std::int64_t dts_us = decode.empty() ? at_us : std::stoll(decode) * 1000;
        // Video packets last 33 333 us and audio packets 21 333 us, and each payload is one byte.
        ring.push(MediaPacket{SharedBytes::copy_of(std::vector<std::uint8_t>{1}), at_us, dts_us,
                              video ? 33'333 : 21'333,
                              video ? PacketKind::video : PacketKind::audio,
                              static_cast<std::uint8_t>(word[0] == 'b' ? 1 : 0), key});
    }
    return ring;
}

// The segments as "v0 v33 a0 | v66 a42" (times in ms, segments separated by "|").
std::string listed(const std::vector<ring::RingSegment>& segments) {
    // Within a segment the video times come first and the audio after them, so the listing is not
    // in arrival order; "a" means track 0 and "b" any other track.
    std::string text;
    for (const ring::RingSegment& segment : segments) {
        text += text.empty() ? "" : " | ";
        std::string words;
        for (const MediaPacket& packet : segment.video) {
            words += (words.empty() ? "v" : " v") + std::to_string(packet.pts_us / 1000);
        }
        for (const MediaPacket& packet : segment.audio) {
            words += (packet.track == 0 ? " a" : " b") + std::to_string(packet.pts_us / 1000);
        }
        text += words;
    }
    return text;
}

TEST(ClipEnd, ThePictureCapturedAtAMomentAndWhetherTheRingHoldsIt) {
    struct Case {
        std::string what;
        std::string ring;
        std::int64_t captured_us;
        bool reached;
        std::optional<std::int64_t> last_dts_us;  // none: no picture at or before it
        std::int64_t end_us;
    };
    const std::string plain = "v0k v33 v66 v100k v133";
    // Two B-frames: pictures at 100 (key), 133, 166, 200, decoded as 100, 200, 133, 166.
    const std::string b_frames = "v100k@33 v200@66 v133@100 v166@133";
    // A capture maps to the nearest picture, and the moment ends one frame after it: 50 ms is 16
    // ms from 66 and 17 ms from 33, so it gives 66 000 and ends at 99 333. 120 ms is still reached
    // at 133, but 150 ms is 17 ms past the newest picture and is not.
    const Case cases[] = {
        {"a capture nearer its slot's start", plain, 50'000, true, 66'000, 99'333},
        {"a capture nearer the slot before", plain, 49'000, true, 33'000, 66'333},
        {"a capture after the newest picture's slot", plain, 150'000, false, 133'000, 166'333},
        {"a capture nearer the newest picture's slot", plain, 120'000, true, 133'000, 166'333},
        {"a capture nearer the keyframe's slot", plain, 110'000, true, 100'000, 133'333},
        {"a capture before every picture", plain, -100'000, true, std::nullopt, 0},
        {"B-frames: the stretch before the hole the later anchor would leave", b_frames, 140'000,
         true, 33'000, 133'333},
        {"B-frames: a whole stretch up to the capture, more may follow", b_frames, 200'000, false,
         133'000, 233'333},
        {"B-frames: the pictures before the anchor still to come", "v100k@33 v200@66", 140'000,
         false, 33'000, 133'333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ring::ReplayRing ring = ring_of(c.ring);
        // Reached and moment are separate answers: a capture past the newest picture has a moment
        // but is not yet reached.
        EXPECT_EQ(clips::video_reaches(ring, c.captured_us), c.reached);
        const std::optional<clips::VideoMoment> moment = clips::video_at(ring, c.captured_us);
        ASSERT_EQ(moment.has_value(), c.last_dts_us.has_value());
        if (moment) {
            EXPECT_EQ(moment->last_dts_us, *c.last_dts_us);
            EXPECT_EQ(moment->end_us, c.end_us);
        }
    }
}

TEST(ClipEnd, TheNewestVideoIsItsLastDecodedPacketAndItsSegmentsPictureEnd) {
    // An empty ring has no newest video.
    EXPECT_FALSE(clips::newest_video(ring_of("")));
    // Audio after the last picture is ignored: the newest video is the one decoded at 33 ms, and
    // it ends one frame later at 66 333 us.
    const std::optional<clips::VideoMoment> moment = clips::newest_video(ring_of("v0k a0 v33 a21"));
    ASSERT_TRUE(moment);
    EXPECT_EQ(moment->last_dts_us, 33'000);
    EXPECT_EQ(moment->end_us, 66'333);
}

TEST(ClipEnd, AudioReachesTheMomentInEveryTrackToWithinOneAacFrame) {
    struct Case {
        const char* what;
        std::string packets;
        std::vector<std::uint8_t> tracks;
        std::int64_t end_us;
        bool reached;
    };
    // The audio must be in the segment that covers the moment, not an older one. In the second
    // case the last audio, a26, ends at 47 333 us, 19 ms short of 66 333, which still counts as
    // reached.
    const Case cases[] = {
        {"audio to the moment's end", "v0k a0 a21 v33 a42", {0}, 66'333, true},
        {"audio less than one AAC frame short", "v0k v33 a0 a26", {0}, 66'333, true},
        {"audio 45 ms short", "v0k a0 v33 v66", {0}, 99'333, false},
        {"a track without packets", "v0k a0 a21 v33 a42", {0, 1}, 66'333, false},
        {"both tracks", "v0k a0 b0 a21 b21 v33 a42 b42", {0, 1}, 66'333, true},
        {"the moment's audio in the segment before a keyframe that came since",
         "v0k a0 a21 v33 a42 v66k v100",
         {0},
         66'333,
         true},
        {"audio only in a segment older than the one covering the moment",
         "v0k a0 v66k v100",
         {0},
         133'333,
         false},
        {"no audio formats", "v0k v33", {}, 66'333, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clips::audio_reaches(ring_of(c.packets, c.tracks), c.end_us), c.reached)
            << c.what;
    }
}

TEST(ClipEnd, CopiedSegmentsEndAtTheMomentsPicture) {
    struct Case {
        const char* what;
        std::string packets;
        std::int64_t last_dts_ms;
        std::string kept;
    };
    // In the second case a42 lists in the first segment, so only a70 goes with the dropped segment
    // that v66k opened.
    const Case cases[] = {
        {"video after the moment goes, the audio stays for the writer to cut",
         "v0k a0 v33 a21 v66 a42", 33, "v0 v33 a0 a21 a42"},
        {"a segment opened after the moment goes with its audio",
         "v0k a0 v33 a21 v66k a42 a70 v100", 33, "v0 v33 a0 a21 a42"},
        {"the newest picture as the moment keeps everything", "v0k a0 v33 v66k a70", 66,
         "v0 v33 a0 | v66 a70"},
    };
    for (const Case& c : cases) {
        const ring::ReplayRing ring = ring_of(c.packets);
        std::vector<ring::RingSegment> segments;
        // Copies the ring's full range of segments, so end_at trims the copy and not the ring.
        ring.clone_segments(0, ring.segments().size(), segments);
        // end_us stays 0 in every case, so the expected lists follow from last_dts_us alone.
        clips::end_at(segments, clips::VideoMoment{c.last_dts_ms * 1000, 0});
        EXPECT_EQ(listed(segments), c.kept) << c.what;
    }
}

}  // namespace
}  // namespace nurvo::service::capture
