/*
 * Tests the audio source layer against scripted capture clients. It covers opening sources in spec
 * order into a mixer, reading packets onto the mixer timeline, padding idle, late and lost sources
 * with silence, and describing formats. ScriptedOpener gives each opened source a fresh
 * ClientScript, which a test fills with packets, failure points and idle behaviour and later
 * inspects for the calls made. Track opens the sources against a mixer that starts at 5 s on the
 * capture clock. A packet position of 50'000'000 in 100 ns units therefore lands at timeline zero,
 * and every 48000 frames is one second.
 */
#include "media/audio/sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/testing/captured_log.h"
#include "media/audio/log_target.h"
#include "media/audio/tests/pcm_bytes.h"
#include "media/audio/tests/scripted_client.h"

namespace nurvo::audio {
namespace {

using nurvo::testing::CapturedLog;
using testing::ClientScript;
using ::testing::ElementsAre;
using testing::ScriptedClient;
using testing::ScriptedPacket;

// Both formats appear in the describe_format rows below: the first needs no conversion, the second
// is both resampled and made stereo.
const pcm::SourceFormat float_stereo_48k{2, 8, 48000, 32, true};
const pcm::SourceFormat s16_mono_44k{1, 2, 44100, 16, false};

// Opens scripted clients by kind; a kind with an error text fails.
class ScriptedOpener final : public SourceOpener {
  public:
    // open fills this with a new script for each kind, replacing any earlier one, so a test
    // reaches the client of the latest open.
    std::map<SourceKind, std::shared_ptr<ClientScript>> scripts;
    // A kind listed here fails to open with this text, and no script is made for it.
    std::map<SourceKind, std::string> errors;
    // A kind not listed here opens as float_stereo_48k.
    std::map<SourceKind, pcm::SourceFormat> formats;

    Result<OpenedSource> open(const SourceSpec& spec) override {
        if (auto error = errors.find(spec.kind); error != errors.end()) {
            return fail(error->second);
        }
        auto& script = scripts[spec.kind];
        script = std::make_shared<ClientScript>();
        const auto format = formats.contains(spec.kind) ? formats[spec.kind] : float_stereo_48k;
        // The device name tells the kinds apart: a system source is "Speakers", every other kind
        // "Headset".
        return OpenedSource{spec.kind == SourceKind::system ? "Speakers" : "Headset", 42, false,
                            format, std::make_unique<ScriptedClient>(script)};
    }
};

// System audio on its default device at 80%, then the microphone on a named device at 150%; when
// both open, system is mixer input 0.
const std::vector<SourceSpec> both = {{SourceKind::system, std::nullopt, 80},
                                      {SourceKind::microphone, "communications", 150}};

// One stereo packet of `frames` frames with every sample set to `value`, no flags and the given
// position; 480 frames is 10 ms at 48 kHz.
ScriptedPacket float_packet(std::uint32_t frames, float value, std::uint64_t position) {
    return ScriptedPacket{testing::float_bytes(std::vector<float>(std::size_t{frames} * 2, value)),
                          frames, 0, position, false};
}

// Collects, in logged order, the messages of warning records on the audio log target, so a test
// can check exactly which warnings a read produced.
std::vector<std::string> warnings(const CapturedLog& log) {
    std::vector<std::string> texts;
    for (const auto& record : log.records()) {
        if (record.level == log::Level::warn && record.target == log_target) {
            texts.push_back(record.message);
        }
    }
    return texts;
}

// The failed system spec is kept with its error while the microphone still opens, takes mixer
// input 0 and gets gain 1.5 from its 150%; opening alone makes no call on its client.
TEST(OpenSources, OpensInSpecOrderAndKeepsFailures) {
    ScriptedOpener opener;
    opener.errors[SourceKind::system] = "default output device: no device";
    mix::Mixer mixer;
    const auto opened = open_sources(opener, both, mixer);
    ASSERT_EQ(opened.failures.size(), 1u);
    EXPECT_EQ(opened.failures[0].spec, both[0]);
    EXPECT_EQ(opened.failures[0].error, "default output device: no device");
    ASSERT_EQ(opened.sources.size(), 1u);
    EXPECT_EQ(opened.sources[0].device_name, "Headset");
    EXPECT_EQ(opened.sources[0].kind, SourceKind::microphone);
    EXPECT_EQ(opened.sources[0].input, 0u);
    ASSERT_EQ(mixer.inputs().size(), 1u);
    EXPECT_FLOAT_EQ(mixer.inputs()[0].gain, 1.5f);
    EXPECT_EQ(opener.scripts[SourceKind::microphone]->calls.size(), 0u) << "nothing started";
}

struct Track {
    ScriptedOpener opener;
    mix::Mixer mixer;
    OpenedSources opened;

    explicit Track(std::vector<SourceSpec> specs = both) {
        mixer.set_start(5'000'000);
        opened = open_sources(opener, specs, mixer);
    }
    ClientScript& script(SourceKind kind) { return *opener.scripts[kind]; }
    // read_source returns false once no source is left running, as the lost-source cases show.
    bool read(std::int64_t now_us) { return read_source(opened.sources, mixer, now_us); }
};

TEST(ReadSource, IdleSourcesStayFortyMillisecondsBehind) {
    Track track;
    track.script(SourceKind::microphone).packets.push_back(float_packet(48000, 0.5f, 50'000'000));
    EXPECT_TRUE(track.read(6'000'000));  // one second into the timeline
    // The system source had nothing to read, so it is padded to 40 ms (1920 frames) behind the
    // present: 48000 − 1920 = 46080.
    EXPECT_EQ(track.mixer.inputs()[0].position, 48000 - 1920);
    // The microphone's 48000-frame packet at 0 s ends exactly at one second.
    EXPECT_EQ(track.mixer.inputs()[1].position, 48000);
    // The client is asked for the next packet size until it reports none, and each buffer is
    // released with its frame count.
    EXPECT_THAT(
        track.script(SourceKind::microphone).calls,
        ElementsAre("next_packet_size", "get_buffer", "release_buffer 48000", "next_packet_size"));
}

// A sound server held up for a while hands over what it captured late, stamped with its capture
// time. Silence laid 40 ms behind the present (right for an idle source) would cut those frames;
// a source that is only late waits for them up to the lag bound and keeps them whole.
TEST(ReadSource, ALateSourceKeepsWhatItHandsOverLate) {
    struct Case {
        const char* name;
        bool idle;
        std::int64_t position_while_nothing_waits;
        std::size_t frames_of_sound;  // the first packet's, less its interpolated first frame
    };
    // Idle: silence already reaches 0.96 s, so of the late packet covering 0.9–1.0 s only its last
    // 1920 frames survive. Late: silence stops at 0.5 s, the gap up to 0.9 s is filled, and all
    // 4800 frames are kept.
    const std::vector<Case> cases = {
        {"idle", true, 48000 - 1920, 479 + 1920},
        {"late", false, 48000 - 24000, 479 + 4800},
    };
    for (const Case& c : cases) {
        Track track({{SourceKind::system, std::nullopt, 100}});
        auto& script = track.script(SourceKind::system);
        script.idle_when_nothing_waits = c.idle;
        script.packets.push_back(float_packet(480, 0.5f, 50'000'000));  // on time, at 0 s
        track.read(5'010'000);
        track.read(6'000'000);  // nothing for a second
        const auto& input = track.mixer.inputs()[0];
        EXPECT_EQ(input.position, c.position_while_nothing_waits) << c.name;
        script.packets.push_back(float_packet(4800, 0.5f, 59'000'000));  // 100 ms from 0.9 s
        track.read(6'010'000);
        EXPECT_EQ(input.position, 48000) << c.name;
        std::size_t sounding = 0;
        // The queue holds interleaved stereo floats, so looking only at the left channel counts
        // frames.
        for (std::size_t frame = 0; frame < input.queue.size() / 2; ++frame) {
            sounding += input.queue[2 * frame] == 0.5f ? 1 : 0;
        }
        EXPECT_EQ(sounding, c.frames_of_sound) << c.name;
    }
}

TEST(ReadSource, EveryInputIsPaddedHalfASecondBehind) {
    Track track;
    // The microphone's packet stamped half a second late sits at 0.5 s: the bound does nothing.
    track.script(SourceKind::microphone).packets.push_back(float_packet(480, 0.5f, 55'000'000));
    track.read(5'000'000 + 2'000'000);
    // After 2 s (96000 frames) the system source is 1920 frames (40 ms) behind and the microphone
    // 24000 frames (500 ms) behind.
    EXPECT_EQ(track.mixer.inputs()[0].position, 96000 - 1920);
    EXPECT_EQ(track.mixer.inputs()[1].position, 96000 - 24000);
}

TEST(ReadSource, PacketsKeepTheirTimestampsFlagsAndData) {
    Track track({{SourceKind::system, std::nullopt, 100}});
    auto& packets = track.script(SourceKind::system).packets;
    packets.push_back(float_packet(480, 0.5f, 50'000'000));  // at 0 ms, by time
    packets.push_back(float_packet(480, 0.5f, 0));           // position unknown
    auto broken = float_packet(480, 0.5f, 60'000'000);
    broken.flags = packet_timestamp_error | packet_discontinuity;  // by arrival, uncounted
    packets.push_back(broken);
    auto silent = float_packet(480, 0.5f, 51'500'000);
    silent.flags = packet_silent;
    packets.push_back(silent);  // 150 ms: gap filled
    auto empty = float_packet(480, 0.5f, 0);
    empty.null_data = true;
    packets.push_back(empty);
    EXPECT_TRUE(track.read(5'300'000));
    const auto& input = track.mixer.inputs()[0];
    // Traced: 480 frames at 0, then 480 more after them because the position is unknown, then the
    // broken packet by arrival, silence up to 150 ms (7200 frames), the silent packet, and the
    // empty packet after it: 7200 + 480 + 480.
    EXPECT_EQ(input.position, 7200 + 480 + 480);
    EXPECT_EQ(input.bad_timestamp_count, 0u);
    // The three sounding packets less their first, interpolated frame, plus the first frame of
    // the silent packet: 1440 frames at 0.5; the silent and empty packets read nothing.
    EXPECT_NEAR(input.run_meter.sum_of_squares, 2880 * 0.25, 1e-3);
}

TEST(ReadSource, ALostSourceStopsForGoodAndBecomesSilence) {
    struct Case {
        std::vector<SourceSpec> specs;
        std::string fail_call;
        std::string warning;
        bool still_running;
    };
    // Only the two-source case keeps running. With the microphone alone, losing it leaves nothing
    // to read, so read_source returns false and the warning has no "continuing" tail.
    const std::vector<Case> cases = {
        {both, "get_buffer",
         "microphone capture stopped ('Headset': device lost (get_buffer)); continuing with "
         "silence for it",
         true},
        {{both[1]},
         "release_buffer",
         "microphone capture stopped ('Headset': device lost (release_buffer 480))",
         false},
        {{both[1]},
         "next_packet_size",
         "microphone capture stopped ('Headset': device lost (next_packet_size))",
         false},
    };
    for (const Case& c : cases) {
        const CapturedLog& log = CapturedLog::fresh();
        Track track(c.specs);
        auto& mic = track.script(SourceKind::microphone);
        mic.packets.push_back(float_packet(480, 0.5f, 50'000'000));
        mic.fail_call = c.fail_call;
        EXPECT_EQ(track.read(6'000'000), c.still_running) << c.fail_call;
        EXPECT_THAT(warnings(log), ElementsAre(c.warning));
        // The microphone is the last opened source in every case.
        const auto& input = track.mixer.inputs()[track.opened.sources.back().input];
        // The lost source is padded like an idle one: 40 ms behind at one second.
        EXPECT_EQ(input.position, 48000 - 1920) << c.fail_call;

        const auto calls = mic.calls.size();
        track.read(7'000'000);
        EXPECT_EQ(mic.calls.size(), calls) << "a stopped source gets no capture call";
        EXPECT_EQ(input.position, 96000 - 1920);
        EXPECT_EQ(warnings(log).size(), 1u) << "logged once";
    }
}

TEST(Padding, FortyMillisecondsAndHalfASecond) {
    mix::MixInput input(float_stereo_48k, 1.0f, SourceKind::system);
    pad_with_silence(input, 1'000'000, 1'100'000, 40);
    // 100 ms is 4800 frames; keeping 40 ms behind leaves 4800 − 1920 = 2880.
    EXPECT_EQ(input.position, 4800 - 1920);
    mix::MixInput other(float_stereo_48k, 1.0f, SourceKind::system);
    pad_with_silence(other, 1'000'000, 2'000'000, 500);
    EXPECT_EQ(other.position, 48000 - 24000);
    // 200 ms elapsed less the 500 ms lag gives a target before zero, below the 24000 frames
    // already queued, so padding never moves the position back.
    pad_with_silence(other, 1'000'000, 1'200'000, 500);  // behind the queue: nothing
    EXPECT_EQ(other.position, 24000);
}

TEST(DescribeFormat, NamesTheConversion) {
    // A rate other than 48000 Hz adds "resampled to 48 kHz" and mono adds "stereo"; six float
    // channels at 48 kHz get no arrow at all.
    const std::vector<std::pair<pcm::SourceFormat, std::string>> rows = {
        {float_stereo_48k, "48000 Hz × 2 ch (32 bit float)"},
        {s16_mono_44k, "44100 Hz × 1 ch (16 bit) → resampled to 48 kHz stereo"},
        {{1, 2, 48000, 16, false}, "48000 Hz × 1 ch (16 bit) → stereo"},
        {{2, 6, 96000, 24, false}, "96000 Hz × 2 ch (24 bit) → resampled to 48 kHz"},
        {{6, 24, 48000, 32, true}, "48000 Hz × 6 ch (32 bit float)"},
    };
    for (const auto& [format, text] : rows) {
        EXPECT_EQ(describe_format(format), text);
    }
}

}  // namespace
}  // namespace nurvo::audio
