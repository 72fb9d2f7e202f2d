// The encode loop on a fake clock with a fake encoder: the frame-rate grid, packets and their
// times, the stream format, statistics and notices, and how the loop ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/video/encode_loop.h"
#include "media/video/testing/captured_log.h"
#include "media/video/testing/fake_clock.h"
#include "media/video/testing/fake_encoder.h"
#include "media/video/testing/fake_inbox.h"
#include "mux/annexb/nal_iterator.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::video {
namespace {

using namespace video::testing;
using Bytes = std::vector<std::uint8_t>;

// One 60 fps frame in 100 ns ticks, 10,000,000 / 60 rounded down; the format test expects 16,666
// µs from it.
constexpr std::int64_t fd60 = 166'666;
constexpr std::int64_t t0 = 200'000'000;  // 20 s on the capture clock, in 100 ns
// The log target the loop's warnings and statistics lines are expected to carry.
constexpr std::string_view target = "nurvo_media::linux::video";

// The lambda runs once, on the first call, and looks up the table entry named hd_1080; later calls
// return the same fixture, and a table without that entry yields a default-constructed one.
const mux_testing::SpsFixture& hd_sps() {
    static const mux_testing::SpsFixture fixture = [] {
        for (const auto& entry : mux_testing::load_sps_table()) {
            if (entry.name == "hd_1080") {
                return entry;
            }
        }
        return mux_testing::SpsFixture{};
    }();
    return fixture;
}

// Concatenates byte vectors in the order given, so a test can build one encoder output from
// several units.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// One encode_loop run's world: a fake clock that the inbox, the fake encoder and the loop share, a
// script for the encoder, the counters, a stop flag and both ends of the service channel.
struct Rig {
    // Starts 1,000 µs before the first frame's capture time, t0 / 10 = 20,000,000 µs.
    FakeClock clock{t0 / 10 - 1'000};
    FakeInbox inbox{clock};
    FakeEncoderScript script;
    // Built only in run(), so a test may change the script and on_read after constructing the rig.
    std::unique_ptr<FakeH264Encoder> encoder;
    CaptureCounters counters;
    StopFlag stop;
    media::ServiceReceiver service;
    std::unique_ptr<SenderSlot> slot;
    // The frame duration, the requested size, no B-frames, and 60,000,000 µs, which matches the 60
    // s after which the statistics tests expect their report.
    EncodeLoopSettings settings{fd60, {1920, 1080}, 0, 60'000'000, target};
    std::function<void(const FedInput&)> on_read;  // the encoder's, from the start

    Rig() {
        script.sps_pps = hd_sps().annexb;
        // The fake encoder reads its time from the rig's clock, in µs.
        script.clock = [this] { return clock.now_micros(); };
        auto channel = media::make_service_channel();
        service = std::move(channel.receiver);
        // The receiver stays here for messages(); the sender lives in the slot handed to the loop.
        slot = std::make_unique<SenderSlot>(std::move(channel.sender));
    }

    Result<void> run() {
        // A fresh encoder for each run, taking the script as it stands at this point.
        encoder = std::make_unique<FakeH264Encoder>(script);
        encoder->on_read = on_read;
        return encode_loop({*encoder, inbox, *slot, stop, counters, clock}, settings);
    }

    // Frames on a grid: count frames every `step` from `start`.
    void frames(std::int64_t start, std::int64_t step, int count) {
        for (int i = 0; i < count; ++i) {
            inbox.schedule(start + step * i);
        }
    }

    // Drains without blocking everything sent so far; messages are consumed, so a later call,
    // including one made through packets(), returns only what arrived since.
    std::vector<media::CaptureMessage> messages() {
        std::vector<media::CaptureMessage> out;
        while (auto message = service.try_receive()) {
            out.push_back(std::move(*message));
        }
        return out;
    }

    // Keeps only the packets, dropping the stream format and any notices.
    std::vector<MediaPacket> packets() {
        std::vector<MediaPacket> out;
        for (auto& message : messages()) {
            if (auto* packet = std::get_if<MediaPacket>(&message)) {
                out.push_back(*packet);
            }
        }
        return out;
    }

    // Sample times in 100 ns ticks of every input fed, in order, with repeats included.
    std::vector<std::int64_t> fed_times() const {
        std::vector<std::int64_t> out;
        for (const FedInput& input : encoder->fed()) {
            out.push_back(input.sample_time);
        }
        return out;
    }
};

TEST(EncodeLoop, AStaticScreenRepeatsAfterTwoFramesOrFiftyMillisecondsThenEveryFrame) {
    Rig rig;
    // The inbox never reports itself closed when its scheduled frames run out, so the loop keeps
    // waiting and repeating until the stop flag is set.
    rig.inbox.close_when_empty(false);
    rig.clock.set(t0 / 10 - 300'000);
    rig.inbox.schedule(t0);  // the first frame comes 300 ms after the start
    // Called on every receive; once five inputs have been fed, the stop flag ends the loop.
    rig.inbox.on_receive = [&](std::int64_t) {
        if (rig.encoder->fed().size() >= 5) {
            rig.stop.set();
        }
    };
    const std::int64_t started = rig.clock.now_micros();
    ASSERT_TRUE(rig.run());
    const std::vector<FedInput>& fed = rig.encoder->fed();
    ASSERT_GE(fed.size(), 5u);
    EXPECT_GE(fed[0].fed_at_us, started + 300'000) << "nothing is fed before the first frame";
    // The first repeat is due 50 ms after its slot, the next ones one frame later each.
    for (std::size_t i = 1; i < fed.size(); ++i) {
        EXPECT_EQ(fed[i].sample_time, t0 + std::int64_t(i) * fd60);
        // Slot i plus 500,000 ticks (50 ms), in µs: for i = 1, (200,000,000 + 166,666 + 500,000) /
        // 10 = 20,066,666.
        const std::int64_t due_us = (t0 + std::int64_t(i) * fd60 + 500'000) / 10;
        EXPECT_GE(fed[i].fed_at_us, due_us) << i;
        // Each repeat is allowed at most 1 ms past its due time.
        EXPECT_LE(fed[i].fed_at_us, due_us + 1'000) << i;
        EXPECT_EQ(fed[i].frame, fed[0].frame);
    }
    // Every input after the first is a repeat of the one frame.
    EXPECT_EQ(rig.counters.stats.repeated.load(), fed.size() - 1);
}

TEST(EncodeLoop, A144HzCaptureFeedsSixtyFramesASecondWithoutRepeats) {
    Rig rig;
    for (int i = 0; i < 144 * 3; ++i) {
        // About 69,444 ticks apart, so roughly 2.4 captured frames fall into each 60 fps slot.
        rig.inbox.schedule(t0 + std::int64_t(i) * 10'000'000 / 144);
    }
    ASSERT_TRUE(rig.run());
    const std::uint64_t late = rig.counters.stats.late.load();
    // Of 144 frames captured each second, the 84 that are not fed are counted as late.
    EXPECT_NEAR(static_cast<double>(late) / 3, 84.0, 1.0);
    EXPECT_NEAR(static_cast<double>(rig.encoder->fed().size()) / 3, 60.0, 1.0);
    EXPECT_EQ(rig.counters.stats.repeated.load(), 0u);
    const std::vector<std::int64_t> times = rig.fed_times();
    for (std::size_t i = 1; i < times.size(); ++i) {
        ASSERT_EQ(times[i] - times[i - 1], fd60) << "inputs stay on the grid";
    }
}

TEST(EncodeLoop, AFrameMoreThanHalfASlotLateRepeatsTheSlotAndTakesTheNext) {
    Rig rig;
    rig.inbox.schedule(t0);
    rig.inbox.schedule(t0 + fd60);
    // 0.6 of a slot past slot 2, i.e. more than half, so slot 2 gets a repeat of the second frame
    // and this frame takes slot 3.
    rig.inbox.schedule(t0 + 2 * fd60 + fd60 * 6 / 10);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.fed_times(),
              (std::vector<std::int64_t>{t0, t0 + fd60, t0 + 2 * fd60, t0 + 3 * fd60}));
    const std::vector<FedInput>& fed = rig.encoder->fed();
    EXPECT_EQ(fed[2].frame, fed[1].frame) << "the slot repeats the previous frame";
    EXPECT_NE(fed[3].frame, fed[1].frame);
    EXPECT_EQ(rig.counters.stats.repeated.load(), 1u);
    // The late frame is moved to the next slot, not dropped, so nothing counts as late.
    EXPECT_EQ(rig.counters.stats.late.load(), 0u);
}

TEST(EncodeLoop, AClockJumpReanchorsTheGridWithoutAFlood) {
    Rig rig;
    rig.frames(t0, fd60, 3);
    // The capture clock jumps 5 s between two frames that arrive one frame apart.
    const std::int64_t later = t0 + 5 * 10'000'000 + 12'345;
    for (int i = 0; i < 3; ++i) {
        // These arrive on the fake clock one frame after one another, continuing the grid, but
        // carry capture times 5 s and 12,345 ticks later.
        rig.inbox.schedule_at((t0 + (3 + i) * fd60) / 10, later + i * fd60);
    }
    ASSERT_TRUE(rig.run());
    const std::vector<std::int64_t> times = rig.fed_times();
    ASSERT_EQ(times.size(), 6u);
    // No repeats fill the 5 s skipped by the jump.
    EXPECT_EQ(rig.counters.stats.repeated.load(), 0u);
    EXPECT_LE(times[3], later);
    EXPECT_GT(times[3], later - fd60);
    // times[3] is the grid slot at or before the new capture time: 50,012,345 / 166,666 gives 300
    // whole slots, so times[3] = t0 + 49,999,800, 12,545 ticks before it.
    EXPECT_EQ((times[3] - t0) % fd60, 0) << "the same grid, moved on";

    // Waiting for frames across a jump: one repeat on the new grid, not one per missed slot.
    Rig idle;
    idle.inbox.close_when_empty(false);
    idle.inbox.schedule(t0);
    bool jumped = false;
    idle.inbox.on_receive = [&](std::int64_t) {
        if (!jumped && !idle.encoder->fed().empty()) {
            jumped = true;
            // Moves the fake clock 3 s while the loop waits for a frame that never comes.
            idle.clock.advance(3'000'000);  // 3 s
        }
        if (idle.encoder->fed().size() >= 3) {
            idle.stop.set();
        }
    };
    ASSERT_TRUE(idle.run());
    const std::vector<std::int64_t> idle_times = idle.fed_times();
    ASSERT_EQ(idle_times.size(), 3u);
    // The second input lands more than 2 s after the first: the grid moved past the gap instead of
    // filling every missed slot.
    EXPECT_GT(idle_times[1] - idle_times[0], 20'000'000);
    EXPECT_EQ(idle_times[2] - idle_times[1], fd60);
}

// A frame for a later slot: repeated into the slots before it while the loop keeps up with the
// clock; while the encoder is behind (the slot overdue by more than the 50 ms wait before a
// repeat), the frame takes its own slot and the slots between are left out instead.
TEST(EncodeLoop, AFrameForALaterSlotRepeatsWhileOnTimeAndSkipsAheadWhileTheEncoderIsBehind) {
    const std::int64_t slot = t0 + 2 * fd60;  // the slot after the first two frames
    struct Case {
        const char* name;
        std::int64_t busy_us;  // the encoder's time on the second frame
        std::int64_t third;    // the third frame's capture time
        // Sample times expected after the first two inputs.
        std::vector<std::int64_t> fed_after_two;
        std::uint64_t repeated;
    };
    // The busy times are measured against the 50 ms wait: 30 ms keeps the slot within it, while 80
    // and 100 ms leave it overdue; the 2.6 case lands more than half a slot past slot + 2, so the
    // frame takes slot + 3.
    const Case cases[] = {
        {"on time, 0.6 slot late", 0, slot + fd60 * 6 / 10, {slot, slot + fd60}, 1},
        {"on time, a 30 fps capture", 0, slot + fd60, {slot, slot + fd60}, 1},
        {"30 ms busy: within the wait", 30'000, slot + fd60, {slot, slot + fd60}, 1},
        {"80 ms busy, two slots on", 80'000, slot + fd60, {slot + fd60}, 0},
        {"100 ms busy, between slots", 100'000, slot + fd60 * 26 / 10, {slot + 3 * fd60}, 0},
        {"100 ms busy, this slot's frame", 100'000, slot + fd60 / 5, {slot}, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.frames(t0, fd60, 2);
        rig.inbox.schedule(c.third);
        // Advances the clock when the encoder reads the second input, as if that encode took
        // busy_us.
        rig.on_read = [&rig, busy_us = c.busy_us](const FedInput& input) {
            if (input.sample_time == t0 + fd60) {
                rig.clock.advance(busy_us);
            }
        };
        ASSERT_TRUE(rig.run()) << c.name;
        std::vector<std::int64_t> expected{t0, t0 + fd60};
        expected.insert(expected.end(), c.fed_after_two.begin(), c.fed_after_two.end());
        EXPECT_EQ(rig.fed_times(), expected) << c.name;
        EXPECT_EQ(rig.counters.stats.repeated.load(), c.repeated) << c.name;
        EXPECT_EQ(rig.counters.stats.late.load(), 0u) << c.name;
        const std::vector<FedInput>& fed = rig.encoder->fed();
        EXPECT_NE(fed.back().frame, fed[1].frame) << c.name << ": the third frame is fed last";
    }
}

// Decode times: the k-th packet's decode time from the k-th input, two frames back.
TEST(EncodeLoop, BFramesWithoutDecodeTimesRunTwoFramesBehindTheInputs) {
    Rig rig;
    // The script makes the fake encoder emit B-frames; the setting tells the loop to derive decode
    // times for them.
    rig.script.b_frames = 2;
    rig.settings.b_frames = 2;
    rig.frames(t0, fd60, 30);
    ASSERT_TRUE(rig.run());
    const std::vector<MediaPacket> packets = rig.packets();
    const std::vector<std::int64_t> inputs = rig.fed_times();
    ASSERT_GE(packets.size(), 25u);
    bool reordered = false;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const MediaPacket& packet = packets[k];
        EXPECT_LE(packet.dts_us, packet.pts_us) << k;
        if (k > 0) {
            EXPECT_GT(packet.dts_us, packets[k - 1].dts_us) << k;
            reordered = reordered || packet.pts_us < packets[k - 1].pts_us;
        }
        // For k = 0: (t0 - 333,332) / 10 = 19,966,666 µs, below the pts of 20,000,000, so that
        // value is the decode time.
        EXPECT_EQ(packet.dts_us, std::min((inputs[k] - 2 * fd60) / 10, packet.pts_us)) << k;
        EXPECT_EQ(packet.duration_us, fd60 / 10);
    }
    // With B-frames, some packet must present earlier than the one before it.
    EXPECT_TRUE(reordered);
    EXPECT_TRUE(packets[0].keyframe);
    EXPECT_FALSE(packets[1].keyframe);
}

TEST(EncodeLoop, DecodeTimesOfTheEncoderAreKeptButNeverAfterThePresentation) {
    Rig rig;
    rig.script.b_frames = 2;
    rig.script.decode_times = true;
    rig.script.held_inputs = 3;
    rig.settings.b_frames = 0;  // the encoder's own decode times win
    rig.frames(t0, fd60, 20);
    ASSERT_TRUE(rig.run());
    const std::vector<MediaPacket> packets = rig.packets();
    const std::vector<std::int64_t> inputs = rig.fed_times();
    ASSERT_GE(packets.size(), 10u);
    for (std::size_t k = 0; k < packets.size(); ++k) {
        // The encoder's own decode times are expected to match the two-frames-back values, clamped
        // to the presentation time.
        EXPECT_EQ(packets[k].dts_us, std::min((inputs[k] - 2 * fd60) / 10, packets[k].pts_us));
    }
}

TEST(EncodeLoop, PayloadsAreLengthPrefixedWithoutParameterSetsDelimitersOrFiller) {
    Rig rig;
    // The parameter sets come from the sequence header, not from within the samples.
    rig.script.parameter_sets = ParameterSetPlace::sequence_header;
    // Units behind both 4-byte and 3-byte start codes, including one with no bytes at all.
    const Bytes unusual = cat({{0, 0, 0, 1, 0x09, 0xF0},           // access unit delimiter
                               {0, 0, 1, 0x06, 0x05, 0x01, 0xAA},  // SEI
                               {0, 0, 1},                          // an empty unit
                               {0, 0, 1, 0x65, 0x88, 0x84},        // IDR slice
                               {0, 0, 1, 0x0C, 0xFF, 0xFF}});      // filler
    const Bytes raw{0x41, 0x9A, 0x02, 0x03};                       // no start code at all
    // Scripted outputs as {bytes, presentation time, decode time}, replayed in place of encoded
    // frames.
    rig.script.replay = {{unusual, t0, 0}, {raw, t0 + fd60, 0}};
    rig.frames(t0, fd60, 2);
    ASSERT_TRUE(rig.run());
    const std::vector<MediaPacket> packets = rig.packets();
    ASSERT_EQ(packets.size(), 2u);
    const auto first = packets[0].payload.bytes();
    // The delimiter and filler are gone; the SEI gets the length 4, the empty unit the length 0
    // and the IDR slice the length 3, each as a 4-byte big-endian prefix.
    EXPECT_EQ(Bytes(first.begin(), first.end()), (Bytes{0, 0, 0, 4, 0x06, 0x05, 0x01, 0xAA, 0, 0, 0,
                                                        0, 0, 0, 0, 3, 0x65, 0x88, 0x84}));
    EXPECT_TRUE(packets[0].keyframe);
    const auto second = packets[1].payload.bytes();
    // A sample without start codes passes through byte for byte.
    EXPECT_EQ(Bytes(second.begin(), second.end()), raw);
    EXPECT_FALSE(packets[1].keyframe);
}

TEST(EncodeLoop, TheStreamFormatComesBeforeTheFirstPacket) {
    for (ParameterSetPlace place :
         {ParameterSetPlace::in_band, ParameterSetPlace::sequence_header}) {
        Rig rig;
        rig.script.parameter_sets = place;
        rig.frames(t0, fd60, 3);
        ASSERT_TRUE(rig.run());
        const std::vector<media::CaptureMessage> messages = rig.messages();
        // One stream format followed by the three packets.
        ASSERT_EQ(messages.size(), 4u);
        const auto* format = std::get_if<VideoFormat>(&messages[0]);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->avcc, hd_sps().avcc);
        EXPECT_EQ(format->width, 1920u);
        EXPECT_EQ(format->height, 1080u);
        // 166,666 ticks / 10 = 16,666 µs.
        EXPECT_EQ(format->frame_duration_us, 16'666);
        for (std::size_t i = 1; i < messages.size(); ++i) {
            const auto* packet = std::get_if<MediaPacket>(&messages[i]);
            ASSERT_NE(packet, nullptr);
            annexb::NalIterator it = annexb::nal_units(packet->payload.bytes());
            // The iterator finds no start code in a length-prefixed payload.
            EXPECT_FALSE(it.active) << "no start codes left";
            // Byte 4 is the first unit's header after its 4-byte length; its low five bits give
            // the unit type, 5 for the first packet's IDR and 1 for the others.
            EXPECT_EQ(packet->payload.bytes()[4] & 0x1F, i == 1 ? 5 : 1);
        }
    }
}

TEST(EncodeLoop, OutputsWithoutParameterSetsEndTheLoopAtTheHundredAndTwentieth) {
    Rig rig;
    rig.script.parameter_sets = ParameterSetPlace::nowhere;
    // Enough frames for the loop to reach its limit of 120 outputs without parameter sets.
    rig.frames(t0, fd60, 200);
    const Result<void> result = rig.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "encoder output has no SPS/PPS");
    EXPECT_EQ(rig.encoder->outputs(), 120u);
    // Without parameter sets there is no format, and without a format no packet is sent.
    EXPECT_TRUE(rig.messages().empty()) << "no packet without a format";
}

TEST(EncodeLoop, AnUnreadableSpsEndsTheLoop) {
    Rig rig;
    // The SPS here does not parse.
    rig.script.sps_pps = {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    rig.frames(t0, fd60, 3);
    const Result<void> result = rig.run();
    ASSERT_FALSE(result);
    // An rfind at position 0 returns 0 only when the message starts with that prefix.
    EXPECT_EQ(result.error().message.rfind("encoder SPS: ", 0), 0u) << result.error().message;
}

TEST(EncodeLoop, AnOutputSizeOtherThanRequestedWarnsOnce) {
    CapturedLog& log = CapturedLog::fresh();
    Rig rig;
    // The requested height differs from the 1080 rows that the fixture's SPS gives.
    rig.settings.requested = {1920, 1088};
    // With a GOP of 2, parameter sets arrive again and again, yet the size warning is expected
    // once.
    rig.script.gop = 2;  // parameter sets again and again
    rig.frames(t0, fd60, 6);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(log.messages(log::Level::warn),
              std::vector<std::string>{"encoder output is 1920\u00D71080 (requested "
                                       "1920\u00D71088)"});
    EXPECT_EQ(log.lines().front().target, target);
}

TEST(EncodeLoop, EncoderBehindNoticesEverySixtyDroppedFrames) {
    Rig rig;
    rig.frames(t0, fd60, 10);
    // Keyed by how many inputs had been fed at the receive; the running totals are 59, 60, 119,
    // 120 and 190, and notices come only when a multiple of 60 is crossed, carrying the total at
    // that point.
    std::map<std::size_t, std::uint64_t> drops_at_feed{{0, 59}, {2, 1}, {4, 59}, {6, 1}, {8, 70}};
    rig.inbox.on_receive = [&](std::int64_t) {
        auto it = drops_at_feed.find(rig.encoder->fed().size());
        if (it != drops_at_feed.end()) {
            for (std::uint64_t i = 0; i < it->second; ++i) {
                rig.counters.queue_full.record_drop();
            }
            // Erased so each batch is recorded once, even if several receives happen at the same
            // fed count.
            drops_at_feed.erase(it);
        }
    };
    ASSERT_TRUE(rig.run());
    std::vector<std::string> notices;
    for (const auto& message : rig.messages()) {
        if (const auto* notice = std::get_if<media::Notice>(&message)) {
            notices.push_back(notice->text);
        }
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"encoder behind: 60 frames dropped so far",
                                                 "encoder behind: 120 frames dropped so far",
                                                 "encoder behind: 190 frames dropped so far"}));
}

// Figures for one 60 s period: 3,600 captured gives 60.0 fps, 2,990 encoded gives 49.8,
// 150,000,000 bytes × 8 / 60 gives 20.0 Mbps, and the latency sum / 2,990 gives 16.5 ms.
void preload(media::CaptureStats& stats) {
    stats.captured.add(3600);
    stats.kept.add(3000);
    stats.late.add(5);
    stats.repeated.add(2);
    stats.encoded.add(2990);
    stats.encoded_bytes.add(150'000'000);
    stats.latency_sum_us.add(2990 * 16'500);
    stats.latency_max_us.add(40'000);
    stats.longest_gap_us.add(45'500);
    stats.gaps_over_50ms.add(3);
    stats.longest_conversion_us.add(2'300);
}

TEST(EncodeLoop, StatisticsOnceThePeriodHasPassed) {
    CapturedLog& log = CapturedLog::fresh();
    Rig rig;
    // With only two frames and ten held inputs, no packet comes out, so the report shows only
    // these figures.
    rig.script.held_inputs = 10;  // no output: only the preloaded figures
    const std::int64_t start = rig.clock.now_micros();
    preload(rig.counters.stats);
    for (int i = 0; i < 7; ++i) {
        rig.counters.queue_full.record_drop();
    }
    // The first event 1 µs before the period is up, the second exactly at it.
    rig.inbox.schedule_at(start + 59'999'999, t0);
    rig.inbox.schedule_at(start + 60'000'000, t0 + fd60);
    int events = 0;
    rig.inbox.on_receive = [&](std::int64_t) {
        if (++events == 2) {
            // At the second receive, 59,999,999 µs have passed and no report may appear yet.
            EXPECT_TRUE(log.messages(log::Level::info).empty()) << "not yet at 59,999,999 µs";
        }
    };
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(log.messages(log::Level::info),
              (std::vector<std::string>{
                  "video stats (60 s): capture 60.0 fps \u2192 kept 50.0 \u2192 queue full 7 "
                  "\u2192 late 5 \u2192 repeated 2 \u2192 encoded 49.8 fps (target 60), 20.0 "
                  "Mbps; capture\u2192encoded latency avg 16.5 ms, max 40.0 ms",
                  "video timing (60 s): longest gap between captured frames 45.5 ms, 3 gap(s) "
                  "over 50 ms; longest frame conversion 2.3 ms"}));
    EXPECT_EQ(log.lines().front().target, target);
    // The counters start again from zero after the report.
    EXPECT_EQ(rig.counters.stats.captured.load(), 0u);
}

TEST(EncodeLoop, StatisticsAreZeroedWithInfoOff) {
    CapturedLog& log = CapturedLog::fresh();
    // Info lines are filtered out, so the report is not logged.
    log.set_filter(log::LevelFilter::warn);
    Rig rig;
    rig.script.held_inputs = 10;
    preload(rig.counters.stats);
    // The only frame arrives 61 s in, past the period.
    rig.inbox.schedule_at(rig.clock.now_micros() + 61'000'000, t0);
    ASSERT_TRUE(rig.run());
    log.set_filter(log::LevelFilter::trace);
    EXPECT_TRUE(log.lines().empty());
    const media::CaptureStats& stats = rig.counters.stats;
    for (const media::AtomicCounter* counter :
         {&stats.captured, &stats.kept, &stats.late, &stats.repeated, &stats.encoded,
          &stats.encoded_bytes, &stats.latency_sum_us, &stats.latency_max_us, &stats.longest_gap_us,
          &stats.gaps_over_50ms, &stats.longest_conversion_us}) {
        // The counters are reset even though nothing was logged.
        EXPECT_EQ(counter->load(), 0u);
    }
}

TEST(EncodeLoop, AFrameLimitFeedsThatManyFramesAndSendsEveryOneBeforeTheLoopEnds) {
    Rig rig;
    rig.inbox.close_when_empty(false);
    rig.script.held_inputs = 4;
    rig.settings.frame_limit = 10;
    rig.frames(t0, fd60, 20);
    // The inputs the encoder still held when the tenth came in are read during the drain.
    std::vector<bool> inbox_closed_when_read;
    // Notes whether the inbox was already closed at each read.
    rig.on_read = [&](const FedInput&) { inbox_closed_when_read.push_back(rig.inbox.closed()); };
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.encoder->fed().size(), 10u);
    // Six reads come before the close; the four inputs the encoder held are read during the drain.
    EXPECT_EQ(inbox_closed_when_read,
              std::vector<bool>({false, false, false, false, false, false, true, true, true, true}))
        << "the capture is told to stop before the encoder drains, not after";
    EXPECT_EQ(rig.inbox.waiting(), 0u) << "the frames beyond the limit are released";
    const std::vector<MediaPacket> packets = rig.packets();
    ASSERT_EQ(packets.size(), 10u) << "the frames the encoder held come out too";
    for (std::size_t k = 0; k < packets.size(); ++k) {
        // The k-th packet presents at (t0 + k × 166,666) / 10 µs.
        EXPECT_EQ(packets[k].pts_us, (t0 + std::int64_t(k) * fd60) / 10) << k;
    }
}

TEST(EncodeLoop, AFrameLimitIsALengthOfTimeThatAGapInTheCaptureDoesNotStretch) {
    // Ten frames, then the capture starves for three seconds (the grid moves on), then more: a
    // limit of one second keeps the first ten and nothing stamped past that second.
    Rig rig;
    rig.inbox.close_when_empty(false);
    // 60 frames of 166,666 ticks: one second.
    rig.settings.frame_limit = 60;
    // All waiting at once, as when the loop itself was starved: no repeats fill the gap.
    for (int i = 0; i < 70; ++i) {
        // All frames arrive at the current clock time; the first ten sit on the grid, the other
        // sixty 3 s later.
        rig.inbox.schedule_at(rig.clock.now_micros(),
                              i < 10 ? t0 + fd60 * i : t0 + 3 * 10'000'000 + fd60 * (i - 10));
    }
    ASSERT_TRUE(rig.run());
    const std::vector<MediaPacket> packets = rig.packets();
    ASSERT_FALSE(packets.empty());
    for (const MediaPacket& packet : packets) {
        // The limit ends at (200,000,000 + 9,999,960) / 10 = 20,999,996 µs.
        EXPECT_LT(packet.pts_us, (t0 + 60 * fd60) / 10) << "a frame past the length asked for";
    }
    EXPECT_EQ(packets.size(), 10u);
}

TEST(EncodeLoop, HowTheLoopEnds) {
    {  // the service dropped its receiver
        Rig rig;
        // Closing the receiver makes the loop fail when it sends.
        rig.service.close();
        rig.frames(t0, fd60, 3);
        const Result<void> result = rig.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "daemon stopped listening");
    }
    {  // the frames end
        Rig rig;
        rig.frames(t0, fd60, 3);
        // The inbox closes after the last frame, and the loop ends with success.
        EXPECT_TRUE(rig.run());
    }
    {  // stopped before the start
        Rig rig;
        rig.stop.set();
        rig.frames(t0, fd60, 3);
        EXPECT_TRUE(rig.run());
        // A stop flag that is already set means that nothing is fed.
        EXPECT_TRUE(rig.encoder->fed().empty());
    }
    {  // the encoder's failure, with its text
        Rig rig;
        // The encoder fails after two feeds, and its event text becomes the loop's error.
        rig.script.fail_after_feeds = 2;
        rig.script.event_error = "encoder event: E_UNEXPECTED";
        rig.frames(t0, fd60, 5);
        const Result<void> result = rig.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "encoder event: E_UNEXPECTED");
    }
    {  // the same failure once a stop is under way ends quietly
        Rig stopping;
        stopping.script.feed_error = "ProcessInput: E_FAIL";
        stopping.frames(t0, fd60, 5);
        // The stop is set on the first receive, so the feed failure comes while stopping, and the
        // run still succeeds.
        stopping.inbox.on_receive = [&](std::int64_t) { stopping.stop.set(); };
        EXPECT_TRUE(stopping.run());
    }
}

}  // namespace
}  // namespace nurvo::video
