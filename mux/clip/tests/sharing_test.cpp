// Payloads are made once and shared by every copy of a packet: counted through a replaced global
// operator new, so this file is its own test program.
#include <gtest/gtest.h>

#include <vector>

#include "core/ring/replay_ring.h"
#include "core/testing/allocation_counter.h"
#include "core/testing/packet_builders.h"
#include "mux/clip/clip_audio.h"

namespace nurvo::clip {
namespace {

using ring::ReplayRing;
using ring::RingSegment;

// Reads the process-wide count kept by the replaced operator new. The tests only compare
// differences, so allocations made earlier in the program do not matter.
std::uint64_t allocations_now() {
    return nurvo::testing::allocation_count();
}

TEST(PayloadSharing, APayloadIsOneAllocationAndHandlesCopyNone) {
    const std::vector<std::uint8_t> encoded(1500, 0x5A);
    const std::uint64_t before = allocations_now();
    const SharedBytes payload = SharedBytes::copy_of(encoded);
    const std::uint64_t after_make = allocations_now();
    // Copies of the handle, and of a packet holding it, should share the one buffer. The use_count
    // of 4 below counts payload, copy, packet and packet_copy.
    SharedBytes copy = payload;
    MediaPacket packet{payload, 0, 0, 10, PacketKind::video, 0, true};
    MediaPacket packet_copy = packet;
    const std::uint64_t after_copies = allocations_now();

    EXPECT_EQ(after_make - before, 1u);
    EXPECT_EQ(after_copies, after_make);
    EXPECT_EQ(copy.data(), payload.data());
    EXPECT_EQ(packet_copy.payload.data(), payload.data());
    EXPECT_EQ(payload.use_count(), 4u);
    EXPECT_EQ(packet_copy.size_bytes(), 1500u);
    EXPECT_EQ(payload.bytes()[1499], 0x5A);

    // An empty input yields a handle with no buffer, so its count is 0 rather than 1.
    const SharedBytes empty = SharedBytes::copy_of({});
    EXPECT_EQ(allocations_now(), after_copies) << "an empty payload allocates nothing";
    EXPECT_EQ(empty.use_count(), 0u);
}

TEST(PayloadSharing, RingClonesAndClipSamplesShareTheBytes) {
    constexpr int segments = 4;
    constexpr int frames_per_segment = 60;
    constexpr int audio_per_segment = 47;
    std::vector<MediaPacket> stream;
    // Builds four one-second segments, each a keyframe followed by 59 frames and then 47 audio
    // packets. The clone is later expected to return them in this same video-then-audio order.
    for (int s = 0; s < segments; ++s) {
        const std::int64_t start_us = s * 1'000'000LL;
        for (int f = 0; f < frames_per_segment; ++f) {
            stream.push_back(f == 0 ? testing::keyframe(start_us, 16'667, 4000)
                                    : testing::video(start_us + f * 16'667, 16'667, 900));
        }
        for (int a = 0; a < audio_per_segment; ++a) {
            stream.push_back(testing::audio(start_us + a * 21'333, 21'333, 300));
        }
    }

    // Both limits are set to their maximum, so pushing evicts nothing. Every packet stays held by
    // the ring as well as by stream.
    ReplayRing ring(std::numeric_limits<std::int64_t>::max(),
                    std::numeric_limits<std::uint64_t>::max());
    for (const MediaPacket& packet : stream) {
        ring.push(packet);  // a handle copy: the payload is not made again
    }
    for (const MediaPacket& packet : stream) {
        ASSERT_EQ(packet.payload.use_count(), 2u);
    }

    std::vector<RingSegment> clone;
    const std::uint64_t before_clone = allocations_now();
    // Cloning copies handles only, so each payload's count rises from 2 to 3 (stream, ring, clone)
    // without a new buffer.
    ring.clone_segments(0, segments, clone);
    const std::uint64_t clone_allocations = allocations_now() - before_clone;
    // The list itself plus each segment's two packet lists; nothing per packet.
    EXPECT_LE(clone_allocations, 1u + 2u * segments);

    std::size_t index = 0;
    for (const RingSegment& segment : clone) {
        for (const auto* list : {&segment.video, &segment.audio}) {
            for (const MediaPacket& packet : *list) {
                ASSERT_LT(index, stream.size());
                EXPECT_EQ(packet.payload.data(), stream[index].payload.data());
                EXPECT_EQ(packet.payload.use_count(), 3u);
                ++index;
            }
        }
    }
    EXPECT_EQ(index, stream.size());

    const AudioFormat format{{0x11, 0x90}, 48'000, 160'000, 2};
    const ClipAudioTrackDescription descriptions[] = {{format, "Game", 0}};
    // Gathers the audio of all four segments, 188 packets in total, into one track of the single
    // described format.
    ClipAudioGathering gathering{descriptions, clone, 0, segments * 1'000'000LL};
    const auto track = next_clip_audio_track(gathering);
    ASSERT_TRUE(track.has_value());
    ASSERT_EQ(track->samples.size(), static_cast<std::size_t>(segments * audio_per_segment));
    const MediaPacket& first_audio = clone[0].audio[0];
    // The track's samples point at the clone's bytes without holding a count of their own. The
    // clone must therefore outlive the track.
    EXPECT_EQ(track->samples.payloads[0].data(), first_audio.payload.data());
    EXPECT_EQ(first_audio.payload.use_count(), 3u) << "samples borrow, they hold no reference";

    // Evicting from the ring leaves the clone's bytes alive; they go with the last holder.
    ring.set_limits(ring.window_us(), 0);
    // A byte limit of 0 leaves one segment in the ring. The segment holding stream[0] is gone, so
    // its payload is now held only by stream and the clone.
    EXPECT_EQ(ring.segments().size(), 1u);
    EXPECT_EQ(stream[0].payload.use_count(), 2u);
    EXPECT_EQ(clone[0].video[0].payload.bytes()[0], 0xAB);
    // Clearing the clone drops the last extra handle, leaving stream as the sole owner.
    clone.clear();
    EXPECT_EQ(stream[0].payload.use_count(), 1u);
}

}  // namespace
}  // namespace nurvo::clip
