/*
 * Drives CaptureTrack over a synthetic backend and clock and reads back what it sends on the
 * service channel. A Rig builds the track from a layout, track number, bitrate and start timeout,
 * with a backend that shares the Rig's clock and script; `start` hands the track the channel's
 * sender, and `receive` drains the receiver into a Received until enough packets, a stop notice or
 * a closed channel. A pass-through encoder leaves the 16-bit stereo mix in each payload, so
 * `left_samples` and `peak_between` can measure gains, clicks and gaps on the timeline. On Linux
 * the thread names in /proc show whether each track's "nurvo-audio-<number>" thread is running.
 */
#include "media/audio/capture_track.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/captured_log.h"
#include "media/audio/log_target.h"
#include "media/audio/testing/expected_sound_texts.h"
#include "media/audio/testing/passthrough_encoder.h"
#include "media/audio/testing/synthetic_backend.h"

namespace nurvo::audio {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SyntheticBackend;
using testing::SyntheticBackendScript;
using testing::SyntheticClock;
using testing::SyntheticDevice;
using testing::Waveform;

// Microseconds on the synthetic clock; the first packet's pts must equal it.
constexpr std::int64_t clock_start = 1'000'000'000;
// Each layout entry is a source kind, an optional device name and a volume in percent; without a
// device name the description says "default device".
const TrackLayout system_only{"System audio", {{SourceKind::system, std::nullopt, 100}}};
const TrackLayout microphone_only{"Microphone", {{SourceKind::microphone, std::nullopt, 100}}};
const TrackLayout mixed{
    "System audio + microphone",
    {{SourceKind::system, std::nullopt, 100}, {SourceKind::microphone, std::nullopt, 100}}};

// Names of this process's threads, on Linux; none elsewhere.
std::optional<std::vector<std::string>> thread_names() {
#if defined(__linux__)
    // Each entry under /proc/self/task is one thread of this process, and its `comm` file holds
    // the thread's name.
    const std::filesystem::path tasks = "/proc/self/task";
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload an unreadable directory ends the loop at once, giving an empty
    // list instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
#else
    return std::nullopt;
#endif
}

// Counts 0 where threads cannot be listed, so the thread checks pass there without proof.
std::size_t threads_named(const std::string& name) {
    const auto names = thread_names();
    return names ? static_cast<std::size_t>(std::count(names->begin(), names->end(), name)) : 0;
}

// Waits until no thread carries `name` (at once where threads cannot be listed).
bool thread_ends(const std::string& name) {
    // Polls every 2 ms for at most 3 s.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (threads_named(name) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Accumulates across several `receive` calls on the same channel.
struct Received {
    std::optional<TrackAudioFormat> format;
    // True when the format arrived before any packet; a later format would overwrite both fields.
    bool format_first = false;
    std::vector<MediaPacket> packets;
    std::vector<std::string> notices;
    std::vector<media::Stopped> stops;
    // Set only when receiving ended because every sender was gone, not on a timeout.
    bool closed = false;
};

// Receives until `packets` packets arrived, a stop notice came, the channel closed or a minute
// passed (a bound for slow sanitizer builds only).
void receive(media::ServiceReceiver& receiver, Received& into, std::size_t packets) {
    // Stops at the first stop notice even if fewer packets came, so counts like 100'000 serve only
    // as bounds.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (into.packets.size() < packets && into.stops.empty()) {
        auto message = receiver.receive_until(deadline);
        if (!message) {
            // A timeout also returns, but leaves `closed` false.
            into.closed = message.error() == channel::ReceiveError::closed;
            return;
        }
        if (auto* format = std::get_if<TrackAudioFormat>(&*message)) {
            into.format_first = into.packets.empty();
            into.format = *format;
        } else if (auto* packet = std::get_if<MediaPacket>(&*message)) {
            into.packets.push_back(*packet);
        } else if (auto* notice = std::get_if<media::Notice>(&*message)) {
            into.notices.push_back(notice->text);
        } else if (auto* stopped = std::get_if<media::Stopped>(&*message)) {
            into.stops.push_back(*stopped);
        }
    }
}

// The left channel of the pass-through packets: the track's 16-bit mix, as floats.
std::vector<float> left_samples(const std::vector<MediaPacket>& packets) {
    // Each stereo frame is 4 bytes, two little-endian 16-bit samples; the first of each pair is
    // the left one. Dividing by 32767 maps 32767 to 1.0, and a trailing partial frame is skipped.
    std::vector<float> left;
    for (const auto& packet : packets) {
        const auto bytes = packet.payload.bytes();
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
            const auto value = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
            left.push_back(static_cast<float>(value) / 32767.0f);
        }
    }
    return left;
}

// Peak magnitude over [from, to), with `to` clipped to the sample count; an empty range gives 0.
float peak_between(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// Every other field keeps the SyntheticDevice default; the first test relies on that being a 1 kHz
// sine.
SyntheticDevice sine_device(double amplitude = 0.5) {
    SyntheticDevice device;
    device.amplitude = amplitude;
    return device;
}

// Each `track` call builds a new backend over the same clock and script, and `received` keeps
// growing across calls to `receive_packets`.
struct Rig {
    std::shared_ptr<SyntheticClock> clock = std::make_shared<SyntheticClock>(clock_start);
    SyntheticBackendScript script;
    channel::Channel<media::CaptureMessage> channel = media::make_service_channel();
    Received received;

    // Defaults match the common case: track 0, 160 kbps and the track's own start timeout.
    std::unique_ptr<CaptureTrack> track(
        const TrackLayout& layout, std::uint8_t index = 0, std::uint32_t kbps = 160,
        std::chrono::milliseconds start_timeout = CaptureTrack::default_start_timeout) {
        return std::make_unique<CaptureTrack>(
            index, layout, kbps, std::make_shared<SyntheticBackend>(clock, script), start_timeout);
    }
    // The sender is moved into the track, so from here on the receiver closes only when the track
    // lets go of its sender.
    Result<void> start(CaptureTrack& track) { return track.start(std::move(channel.sender)); }
    void receive_packets(std::size_t count) { receive(channel.receiver, received, count); }
};

// Packets are 1024 samples at 48 kHz, 21333.33 µs each: packet 2 starts at 42666.67 µs, cut to
// 42'666, and packet 999 at exactly 999 × 1024 / 48000 = 21.312 s. The 4096-byte payload is 1024
// frames × 2 channels × 2 bytes.
TEST(CaptureTrack, SendsItsFormatThenPacketsOnTheFrameClock) {
    Rig rig;
    rig.script.devices[SourceKind::system] = sine_device();
    auto track = rig.track(system_only);
    ASSERT_TRUE(rig.start(*track));
    rig.receive_packets(1000);
    track->stop();

    ASSERT_TRUE(rig.received.format);
    EXPECT_TRUE(rig.received.format_first);
    EXPECT_EQ(rig.received.format->track, 0);
    EXPECT_EQ(rig.received.format->format.audio_specific_config,
              (std::vector<std::uint8_t>{0x11, 0x90}));
    EXPECT_EQ(rig.received.format->format.bitrate_bps, 160000u);
    ASSERT_EQ(rig.received.packets.size(), 1000u);
    const auto& packets = rig.received.packets;
    EXPECT_EQ(packets[0].pts_us, clock_start);
    EXPECT_EQ(packets[2].pts_us, clock_start + 42'666);
    EXPECT_EQ(packets[999].pts_us, clock_start + 21'312'000);
    for (const auto& packet : packets) {
        ASSERT_EQ(packet.dts_us, packet.pts_us);
        ASSERT_EQ(packet.duration_us, 21333);
        ASSERT_EQ(packet.kind, PacketKind::audio);
        ASSERT_EQ(packet.track, 0);
        ASSERT_TRUE(packet.keyframe);
        ASSERT_EQ(packet.payload.size(), 4096u);
    }
    // 1 kHz at 0.5 comes through unchanged.
    const auto left = left_samples(packets);
    // Samples 48000 to 96000 are the second second, past any start-up.
    EXPECT_NEAR(peak_between(left, 48000, 96000), 0.5f, 1e-3);
}

// The encoder gets the setting unchanged and the description names it, but the format's bitrate
// steps up: under 112 → 96000, 112–143 → 128000, 144–175 → 160000, 176 and over → 192000.
TEST(CaptureTrack, BitrateSettingNamesTheFormatAndTheDescription) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> rows = {
        {64, 96000},   {111, 96000},  {112, 128000}, {143, 128000},
        {144, 160000}, {175, 160000}, {176, 192000}, {320, 192000}};
    for (const auto& [kbps, bits] : rows) {
        Rig rig;
        std::optional<std::uint32_t> encoder_kbps;
        rig.script.devices[SourceKind::system] = sine_device();
        // Captures the setting that reached the encoder factory so it can be compared with the
        // requested kbps.
        rig.script.make_encoder =
            [&](std::uint32_t setting) -> Result<std::unique_ptr<AacEncoder>> {
            encoder_kbps = setting;
            return std::make_unique<testing::PassthroughEncoder>();
        };
        auto track = rig.track(system_only, 0, kbps);
        ASSERT_TRUE(rig.start(*track));
        rig.receive_packets(1);
        track->stop();
        ASSERT_TRUE(rig.received.format) << kbps;
        EXPECT_EQ(rig.received.format->format.bitrate_bps, bits) << kbps;
        EXPECT_EQ(encoder_kbps, kbps);
        EXPECT_THAT(track->describe(), ::testing::EndsWith(fmt::format("AAC-LC {} kbps", kbps)));
    }
}

// Needs no start: the description comes from the layout, the volumes and the bitrate. A
// single-source track omits "mix + limiter", and a named device replaces "default device".
TEST(CaptureTrack, DescribesItsSourcesAndVolumes) {
    Rig rig;
    auto track = rig.track(mixed);
    EXPECT_EQ(track->describe(),
              "track 0 \"System audio + microphone\": system (WASAPI loopback) 100% + microphone "
              "(WASAPI, default device) 100% → mix + limiter → AAC-LC 160 kbps");
    track->set_volumes(50, 200);
    EXPECT_EQ(track->describe(),
              "track 0 \"System audio + microphone\": system (WASAPI loopback) 50% + microphone "
              "(WASAPI, default device) 200% → mix + limiter → AAC-LC 160 kbps");
    const TrackLayout communications{"Microphone",
                                     {{SourceKind::microphone, "communications", 70}}};
    auto single = std::make_unique<CaptureTrack>(
        1, communications, 96, std::make_shared<SyntheticBackend>(rig.clock, rig.script));
    EXPECT_EQ(single->track_number(), 1);
    EXPECT_EQ(single->name(), "Microphone");
    EXPECT_EQ(single->describe(),
              "track 1 \"Microphone\": microphone (WASAPI, communications) 70% → AAC-LC 96 kbps");
}

// Volumes switch at 1.0 s (sample 48000) and are measured on both sides with a 960-sample (20 ms)
// margin. The system peak goes from 0.2 to 0.1 at 50 %. The microphone clicks, at samples 24000
// and 72000 where the sine is zero, go from 0.1 to 0.2 at 200 %.
TEST(CaptureTrack, NewVolumesApplyWithinOneCycle) {
    Rig rig;
    // The system sine at 0.2 shows the system gain; the microphone's clicks of 0.1, placed
    // where the 1 kHz sine crosses zero, show the microphone gain.
    rig.script.devices[SourceKind::system] = sine_device(0.2);
    SyntheticDevice microphone;
    microphone.waveform = Waveform::zeros;
    microphone.clicks_us = {500'000, 1'500'000};
    microphone.click_amplitude = 0.1;
    rig.script.devices[SourceKind::microphone] = microphone;
    auto track = rig.track(mixed);
    CaptureTrack* running = track.get();
    // Fires on the synthetic clock at 1 s of capture, while the track is running.
    rig.clock->call_at(clock_start + 1'000'000, [running] { running->set_volumes(50, 200); });
    ASSERT_TRUE(rig.start(*track));
    // 90 × 1024 = 92160 samples, enough for the last window ending at 91000.
    rig.receive_packets(90);  // 1.92 s
    track->stop();

    const auto left = left_samples(rig.received.packets);
    EXPECT_NEAR(peak_between(left, 0, 24000), 0.2f, 1e-3);
    EXPECT_NEAR(peak_between(left, 24002, 47040), 0.2f, 1e-3);
    EXPECT_NEAR(peak_between(left, 48960, 72000), 0.1f, 1e-3);
    EXPECT_NEAR(peak_between(left, 72002, 91000), 0.1f, 1e-3);
    EXPECT_NEAR(left[24001], 0.1f, 1e-3);  // one frame late, as every 48 kHz source
    EXPECT_NEAR(left[72001], 0.2f, 1e-3);
    EXPECT_THAT(track->describe(), HasSubstr("system (WASAPI loopback) 50% + microphone "
                                             "(WASAPI, default device) 200%"));
}

// The clock stalls at 1 s for 150 ms or 2 s, yet the click scheduled at 3 s must land at sample
// 144000 within 48 samples (1 ms), so the stall does not shift the timeline.
TEST(CaptureTrack, AStallLosesDeviceDataButKeepsTheTimeline) {
    for (const auto stall : {150ms, 2000ms}) {
        Rig rig;
        auto device = sine_device(0.25);
        device.clicks_us = {3'000'000};
        rig.script.devices[SourceKind::system] = device;
        rig.clock->stall_at(clock_start + 1'000'000, stall);
        auto track = rig.track(system_only);
        ASSERT_TRUE(rig.start(*track));
        rig.receive_packets(165);  // 3.52 s
        track->stop();

        const auto left = left_samples(rig.received.packets);
        // 165 × 1024 = 168960 samples, past the click at 144000.
        ASSERT_GE(left.size(), 165u * 1024);
        const auto click = std::max_element(left.begin(), left.end()) - left.begin();
        EXPECT_NEAR(static_cast<double>(click), 144'000, 48) << stall.count();
        EXPECT_NEAR(left[static_cast<std::size_t>(click)], 0.891f, 1e-3);  // held by the limiter
        // What the device buffer lost (all but its last 100 ms) is silence on the timeline.
        const std::size_t lost_to = 48000 + static_cast<std::size_t>(stall.count()) * 48 - 4800;
        // Silence is checked 480 samples (10 ms) inside each edge of the lost span.
        EXPECT_EQ(peak_between(left, 48000 + 480, lost_to - 480), 0.0f) << stall.count();
        EXPECT_NEAR(peak_between(left, 24000, 47000), 0.25f, 1e-3);
        EXPECT_NEAR(peak_between(left, lost_to + 480, lost_to + 4800), 0.25f, 1e-3);
    }
}

// With its only source failing, the start fails with the device's message. The track still sends a
// notice, logs the same text as a warning and drops its sender.
TEST(CaptureTrack, AnOnlySourceThatFailsFailsTheStart) {
    const CapturedLog& log = CapturedLog::fresh();
    Rig rig;
    SyntheticDevice microphone;
    microphone.open_error = "no microphone (default recording device): not found";
    rig.script.devices[SourceKind::microphone] = microphone;
    auto track = rig.track(microphone_only);
    const auto started = rig.start(*track);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "no microphone (default recording device): not found");
    // Returns once the channel closes, so it gathers whatever the failed start sent.
    rig.receive_packets(1);
    EXPECT_THAT(rig.received.notices,
                ElementsAre("audio track 0: microphone unavailable: no microphone (default "
                            "recording device): not found"));
    EXPECT_FALSE(rig.received.format);
    EXPECT_TRUE(rig.received.closed) << "a failed start keeps no sender";
    bool warned = false;
    for (const auto& record : log.records()) {
        warned |= record.level == log::Level::warn && record.target == log_target &&
                  record.message == rig.received.notices.at(0);
    }
    EXPECT_TRUE(warned);
    track->stop();
}

// Each case breaks one set-up step: an empty layout, the device opener or the encoder; the start
// must fail with that step's message.
TEST(CaptureTrack, SetUpErrorsFailTheStart) {
    struct Case {
        std::string name;
        std::function<void(SyntheticBackendScript&)> script;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no sources configured", [](SyntheticBackendScript&) {}, "no audio source configured"},
        {"no device enumerator",
         [](SyntheticBackendScript& s) { s.opener_error = "PulseAudio: Connection refused"; },
         "PulseAudio: Connection refused"},
        {"no encoder",
         [](SyntheticBackendScript& s) {
             s.devices[SourceKind::system] = sine_device();
             s.encoder_error = "AAC encoder: not registered";
         },
         "AAC encoder: not registered"},
    };
    for (const Case& c : cases) {
        Rig rig;
        c.script(rig.script);
        // Only the "no sources configured" case uses an empty layout; the others need a system
        // source for their step to be reached.
        auto track =
            rig.track(c.name == "no sources configured" ? TrackLayout{"None", {}} : system_only);
        const auto started = rig.start(*track);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().message, c.error);
        track->stop();
    }
}

// The script offers no microphone, so the mixed track sends one notice and runs on the system
// source alone; its description still lists the microphone.
TEST(CaptureTrack, AMixedTrackStartsWithoutItsMicrophone) {
    Rig rig;
    rig.script.devices[SourceKind::system] = sine_device();
    auto track = rig.track(mixed);
    ASSERT_TRUE(rig.start(*track));
    rig.receive_packets(5);
    track->stop();
    EXPECT_THAT(rig.received.notices,
                ElementsAre("audio track 0: microphone unavailable: no such device"));
    EXPECT_EQ(rig.received.packets.size(), 5u);
    EXPECT_THAT(track->describe(), HasSubstr("system (WASAPI loopback) 100% + microphone (WASAPI, "
                                             "default device) 100% → mix + limiter → "));
}

// Losing one device is logged and that device goes on as silence. The track stops only when every
// device is lost or the encoder fails, and then sends exactly one stop notice named after its
// track number.
TEST(CaptureTrack, EndsWithOneStopNoticeWhenItCannotGoOn) {
    struct Case {
        std::string name;
        TrackLayout layout;
        std::function<void(SyntheticBackendScript&)> script;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"its only device lost", system_only,
         [](SyntheticBackendScript& s) {
             auto device = sine_device();
             device.fail_at_packet = 30;
             s.devices[SourceKind::system] = device;
         },
         "all audio devices of this track stopped"},
        {"both devices lost", mixed,
         [](SyntheticBackendScript& s) {
             auto device = sine_device();
             device.fail_at_packet = 30;
             s.devices[SourceKind::system] = device;
             device.fail_at_packet = 60;
             s.devices[SourceKind::microphone] = device;
         },
         "all audio devices of this track stopped"},
        {"the encoder fails", system_only,
         [](SyntheticBackendScript& s) {
             s.devices[SourceKind::system] = sine_device();
             s.encoder_fail_at_call = 20;
         },
         "AAC ProcessInput: encoder failure"},
    };
    for (const Case& c : cases) {
        const CapturedLog& log = CapturedLog::fresh();
        Rig rig;
        c.script(rig.script);
        auto track = rig.track(c.layout, 1);
        ASSERT_TRUE(rig.start(*track)) << c.name;
        // The count is a bound; the call returns on the stop notice.
        rig.receive_packets(100'000);
        EXPECT_THAT(rig.received.stops, ElementsAre(media::Stopped{"audio track 1", c.message}))
            << c.name;
        // Cleared so the second receive shows that no further stop notice arrives before the
        // channel closes.
        rig.received.stops.clear();
        rig.receive_packets(100'000);
        EXPECT_TRUE(rig.received.closed) << c.name;
        EXPECT_TRUE(rig.received.stops.empty()) << c.name;
        track->stop();
        if (c.name == "both devices lost") {
            std::vector<std::string> warnings;
            for (const auto& record : log.records()) {
                if (record.level == log::Level::warn) {
                    warnings.push_back(record.message);
                }
            }
            EXPECT_THAT(warnings,
                        ElementsAre("system audio capture stopped ('Synthetic device': the device "
                                    "was removed); continuing with silence for it",
                                    "microphone capture stopped ('Synthetic device': the device "
                                    "was removed); continuing with silence for it"));
        }
    }
}

// Dropping the receiver alone must end the track's thread, before `stop` is called.
TEST(CaptureTrack, EndsQuietlyWhenTheReceiverIsGone) {
    Rig rig;
    rig.script.devices[SourceKind::system] = sine_device();
    auto track = rig.track(system_only, 1);
    ASSERT_TRUE(rig.start(*track));
    rig.receive_packets(3);
    { auto dropped = std::move(rig.channel.receiver); }
    EXPECT_TRUE(thread_ends("nurvo-audio-1"));
    track->stop();
}

// A set-up that waits until the test lets it go on.
struct Gate {
    // `open` is read and written under `mutex`, and `wait` checks it with a predicate, so a
    // release before the wait and spurious wake-ups both work.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
    // The flag is set under the lock and waiters are woken after it is released.
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Set-up blocks in the gate, so the 200 ms start timeout expires and `start` returns an error at
// once. The sender is already gone at that point. Once the gate opens, the late thread ends on its
// own and logs a warning only if its set-up then fails.
TEST(CaptureTrack, ASlowStartGivesUpAndTheLateThreadEndsByItself) {
    for (const bool late_failure : {false, true}) {
        const CapturedLog& log = CapturedLog::fresh();
        Rig rig;
        auto gate = std::make_shared<Gate>();
        rig.script.on_prepare = [gate] { gate->wait(); };
        rig.script.devices[SourceKind::system] = sine_device();
        if (late_failure) {
            rig.script.opener_error = "MMDeviceEnumerator: failed";
        }
        auto track = rig.track(system_only, 0, 160, 200ms);
        const auto before = std::chrono::steady_clock::now();
        const auto started = rig.start(*track);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, "audio did not start within 5 s");
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        EXPECT_EQ(rig.channel.receiver.try_receive().error(), channel::ReceiveError::closed)
            << "no sender is left alive once the start has given up";
        gate->release();
        EXPECT_TRUE(thread_ends("nurvo-audio-0"));
        track->stop();
        std::vector<std::string> warnings;
        for (const auto& record : log.records()) {
            if (record.level == log::Level::warn) {
                warnings.push_back(record.message);
            }
        }
        if (late_failure) {
            EXPECT_THAT(warnings, ElementsAre("audio track 0 failed after its start timed out: "
                                              "MMDeviceEnumerator: failed"));
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

// A 1 ms real sleep per clock step keeps the thread running slowly enough to observe. Restarting
// with a new channel must close the first channel and leave one "nurvo-audio-1" thread. The track
// is then destroyed while its thread is blocked.
TEST(CaptureTrack, ARestartStopsThePreviousThreadAndDestructionDoesNotWait) {
    Rig rig;
    rig.script.devices[SourceKind::system] = sine_device();
    rig.clock->set_real_sleep(1ms);
    auto track = rig.track(system_only, 1);
    ASSERT_TRUE(rig.start(*track));
    rig.receive_packets(2);

    auto second = media::make_service_channel();
    ASSERT_TRUE(track->start(std::move(second.sender)));
    // The first run's sender went with the restart, so its channel closes.
    rig.receive_packets(1'000'000);
    EXPECT_TRUE(rig.received.closed);
    Received again;
    receive(second.receiver, again, 2);
    EXPECT_TRUE(again.format);
    EXPECT_EQ(again.packets.size(), 2u);
    // Where threads can be listed, waits up to 3 s for the replaced thread to go.
    if (thread_names()) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (threads_named("nurvo-audio-1") > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(threads_named("nurvo-audio-1"), 1u);
    }

    // The thread is held in its next sleep, so it cannot end: a destruction that waited for it
    // would return only once a watchdog opens the gate, 5 s later.
    auto gate = std::make_shared<Gate>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    // Scheduled at the current time so the callback runs on the thread's next clock step and
    // blocks it there; `held` confirms it has started.
    rig.clock->call_at(rig.clock->now_us(), [gate, held] {
        *held = true;
        gate->wait();
    });
    const auto hold_deadline = std::chrono::steady_clock::now() + 5s;
    while (!*held && std::chrono::steady_clock::now() < hold_deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(*held);
    std::promise<void> destroyed;
    std::atomic<bool> opened_by_watchdog{false};
    // The watchdog opens the gate only if the destruction has not returned within 5 s, which would
    // mean the destruction waited for the thread.
    std::thread watchdog([&, returned = destroyed.get_future()] {
        if (returned.wait_for(5s) == std::future_status::timeout) {
            opened_by_watchdog = true;
            gate->release();
        }
    });
    // Destroys the track while its thread is still blocked in the gate.
    track.reset();
    destroyed.set_value();
    watchdog.join();
    EXPECT_FALSE(opened_by_watchdog) << "the destruction waited for the held thread";
    // Lets the held thread go on; it must then close the second channel and end.
    gate->release();
    receive(second.receiver, again, 1'000'000);
    EXPECT_TRUE(again.closed);
    EXPECT_TRUE(thread_ends("nurvo-audio-1"));
}

// Counts are checked right after `stop`, so `stop`, unlike destruction, returns only once the
// thread has ended.
TEST(CaptureTrack, ThreadsAreNamedByTrackNumber) {
    if (!thread_names()) {
        GTEST_SKIP() << "no /proc here";
    }
    Rig first;
    Rig second;
    first.script.devices[SourceKind::system] = sine_device();
    second.script.devices[SourceKind::microphone] = sine_device();
    first.clock->set_real_sleep(1ms);
    second.clock->set_real_sleep(1ms);
    auto system = first.track(system_only, 0);
    auto microphone = second.track(microphone_only, 1);
    ASSERT_TRUE(first.start(*system));
    ASSERT_TRUE(second.start(*microphone));
    EXPECT_EQ(threads_named("nurvo-audio-0"), 1u);
    EXPECT_EQ(threads_named("nurvo-audio-1"), 1u);
    system->stop();
    microphone->stop();
    EXPECT_EQ(threads_named("nurvo-audio-0"), 0u);
    EXPECT_EQ(threads_named("nurvo-audio-1"), 0u);
}

// The system device is at 3 % volume and the microphone is muted, silent and in its own format.
// The log must show, in order, each source's INFO line with its format and each one's muted-or-low
// warning, ending with the silent-microphone warning; debug records are left out.
TEST(CaptureTrack, LogsItsSourcesAndTheirLevels) {
    const CapturedLog& log = CapturedLog::fresh();
    Rig rig;
    auto system = sine_device();
    system.device_volume = 3;
    rig.script.devices[SourceKind::system] = system;
    SyntheticDevice microphone;
    microphone.name = "Headset";
    microphone.format = {1, 2, 44100, 16, false};
    microphone.waveform = Waveform::zeros;
    microphone.muted = true;
    rig.script.devices[SourceKind::microphone] = microphone;
    auto track = rig.track(mixed, 1);
    ASSERT_TRUE(rig.start(*track));
    // 500 × 1024 / 48000 ≈ 10.67 s, long enough for the silent-microphone warning to be logged.
    rig.receive_packets(500);  // 10.67 s
    track->stop();

    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        if (record.target == log_target && record.level != log::Level::debug) {
            lines.push_back(std::string(log::level_name(record.level)) + " " + record.message);
        }
    }
    EXPECT_THAT(
        lines,
        ElementsAre(
            "INFO audio track 1: system audio 'Synthetic device' 48000 Hz × 2 ch (32 bit float), "
            "device volume 3%",
            "WARN audio track 1: the system audio device 'Synthetic device' is muted or at ~0% "
            "volume " +
                testing::expected_place,
            "INFO audio track 1: microphone 'Headset' 44100 Hz × 1 ch (16 bit) → resampled to 48 "
            "kHz stereo" +
                testing::expected_muted_mark,
            "WARN audio track 1: the microphone device 'Headset' is muted or at ~0% volume " +
                testing::expected_place,
            "WARN audio track 1: " + testing::expected_silent_microphone_start +
                std::string(audio_test_command) + "`"));
}

}  // namespace
}  // namespace nurvo::audio
