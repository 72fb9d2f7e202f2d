/*
 * Tests of the capture-side plumbing: the atomic counters that capture threads update and a
 * reporter drains, and the frame channel that carries captured textures to the encoder. The frame
 * tests watch each texture through a weak_ptr, so a frame's release shows the moment its last
 * owner lets go. The stress test runs four writers against one reporter and checks that the totals
 * and the maximum add up exactly.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/capture/capture_stats.h"
#include "media/capture/captured_frame.h"

namespace nurvo::media {
namespace {

// An empty texture type: only its lifetime is observed.
class TestTexture final : public FrameTexture {};

// Each frame gets a texture of its own, so frames can be told apart by capture time and watched
// one by one.
CapturedFrame frame_at(std::int64_t time_100ns) {
    return CapturedFrame{std::make_shared<TestTexture>(), time_100ns};
}

TEST(AtomicCounter, AddRaiseReplaceTake) {
    AtomicCounter counter;
    counter.add(5);
    counter.add(2);
    EXPECT_EQ(counter.load(), 7u);
    counter.raise_to(3);
    EXPECT_EQ(counter.load(), 7u) << "a smaller candidate leaves the maximum";
    counter.raise_to(11);
    EXPECT_EQ(counter.load(), 11u);
    // replace returns the value it overwrote, and take returns the value and leaves zero behind.
    EXPECT_EQ(counter.replace(4), 11u);
    EXPECT_EQ(counter.take(), 4u);
    EXPECT_EQ(counter.load(), 0u);
}

// A full channel keeps the newest frames: the oldest queued one goes back at once and is
// counted, so the picture offered last is always the next the encoder can reach.
TEST(FrameChannel, AFullChannelReleasesItsOldestFrameAndCountsIt) {
    auto [sender, receiver] = make_frame_channel();
    QueueFullCounter queue_full;
    std::vector<std::weak_ptr<FrameTexture>> textures;
    for (std::int64_t i = 0; i < 5; ++i) {
        CapturedFrame frame = frame_at(i);
        textures.push_back(frame.texture);
        EXPECT_EQ(offer_frame(sender, std::move(frame), queue_full), channel::SendStatus::sent)
            << i;
        // The channel holds two frames. Offers 0 and 1 fill it, and offers 2, 3 and 4 each push
        // out the oldest frame and add one drop. That makes the count max(i − 1, 0), and frames 3
        // and 4 are left queued.
        EXPECT_EQ(queue_full.value(), static_cast<std::uint64_t>(std::max<std::int64_t>(i - 1, 0)))
            << "one count per dropped frame, from the third offer on: " << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(textures[i].expired()) << "a pushed-out frame goes back at once: " << i;
    }
    EXPECT_FALSE(textures[3].expired()) << "queued frames stay alive";
    EXPECT_FALSE(textures[4].expired());
    EXPECT_EQ(receiver.try_receive()->capture_time_100ns, 3);
    EXPECT_EQ(receiver.try_receive()->capture_time_100ns, 4);

    // Room again: nothing more is dropped.
    EXPECT_EQ(offer_frame(sender, frame_at(5), queue_full), channel::SendStatus::sent);
    EXPECT_EQ(offer_frame(sender, frame_at(6), queue_full), channel::SendStatus::sent);
    // The two receives made room for frames 5 and 6, so the count stays at 3.
    EXPECT_EQ(queue_full.value(), 3u);
    EXPECT_EQ(receiver.try_receive()->capture_time_100ns, 5);
}

TEST(FrameChannel, AGoneEncoderReleasesTheFrameWithoutCountingIt) {
    auto [sender, receiver] = make_frame_channel();
    QueueFullCounter queue_full;
    CapturedFrame queued = frame_at(1);
    std::weak_ptr<FrameTexture> queued_texture = queued.texture;
    ASSERT_EQ(offer_frame(sender, std::move(queued), queue_full), channel::SendStatus::sent);
    // Closing the receiver releases the frame still queued in the channel.
    receiver.close();
    EXPECT_TRUE(queued_texture.expired()) << "the closed channel let go of its frames";

    CapturedFrame late = frame_at(2);
    std::weak_ptr<FrameTexture> late_texture = late.texture;
    // A closed receiver is not a full queue: the late frame is released and the drop counter does
    // not move.
    EXPECT_EQ(offer_frame(sender, std::move(late), queue_full), channel::SendStatus::receiver_gone);
    EXPECT_TRUE(late_texture.expired());
    EXPECT_EQ(queue_full.value(), 0u);
}

// Four capture-side threads update the counters while a reporter takes them: every increment
// ends up in exactly one report, and the largest value is never lost to a concurrent take.
TEST(CaptureStatsStress, ConcurrentUpdatesAndTakesLoseNothing) {
    constexpr int writer_count = 4;
    constexpr std::uint64_t updates_per_writer = 50'000;
    CaptureStats stats;
    QueueFullCounter queue_full;
    std::atomic<int> ready{0};
    std::atomic<bool> writers_done{false};

    std::uint64_t captured_total = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t largest_gap_seen = 0;
    // Every thread counts itself in and spins until all five have started, so the writers and the
    // reporter really overlap.
    std::thread reporter([&] {
        ++ready;
        while (ready.load() < writer_count + 1) {
        }
        auto take_once = [&] {
            captured_total += stats.captured.take();
            bytes_total += stats.encoded_bytes.take();
            largest_gap_seen = std::max(largest_gap_seen, stats.longest_gap_us.take());
        };
        while (!writers_done.load()) {
            take_once();
        }
        // This final take collects whatever the writers added after the reporter's last take in
        // the loop but before writers_done was set.
        take_once();
    });

    std::vector<std::thread> writers;
    for (int w = 0; w < writer_count; ++w) {
        writers.emplace_back([&, w] {
            ++ready;
            while (ready.load() < writer_count + 1) {
            }
            for (std::uint64_t i = 1; i <= updates_per_writer; ++i) {
                stats.captured.add(1);
                stats.encoded_bytes.add(i);
                // Every candidate is distinct (i × 4 + w). The largest is writer 3's last one,
                // 50000 × 4 + 3 = 200003.
                stats.longest_gap_us.raise_to(i * writer_count + static_cast<std::uint64_t>(w));
                stats.last_capture_time.replace(i);
                queue_full.record_drop();
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    writers_done = true;
    reporter.join();

    EXPECT_EQ(captured_total, writer_count * updates_per_writer);
    // Each writer adds 1 through 50000, which is 50000 × 50001 / 2 = 1250025000, so the four
    // writers add 5000100000 in total.
    EXPECT_EQ(bytes_total, writer_count * (updates_per_writer * (updates_per_writer + 1) / 2));
    EXPECT_EQ(largest_gap_seen, updates_per_writer * writer_count + (writer_count - 1));
    EXPECT_EQ(queue_full.value(), writer_count * updates_per_writer);
    // Each writer's last replace stores 50000, so the final value is the same whichever writer
    // finishes last.
    EXPECT_EQ(stats.last_capture_time.load(), updates_per_writer);
}

}  // namespace
}  // namespace nurvo::media
