// The device list and the audio test of the Linux platform against a private PulseAudio
// server, with pactl as the independent witness.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/test_pulse.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Strips the trailing newlines and spaces that pactl prints. The tests run against one private
// PulseAudio server per suite and compare LinuxPlatform::audio_devices with pactl's listing, as
// parsed by pactl_recording_devices. They run audio_test against tones that play_tones feeds into
// the test_out sink and the test_mic_feed sink. Tests that change the server (default source,
// mute, volume, a loaded module) restore it before their checks, so a failed expectation does not
// leak into later tests.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// What `pactl list sources` shows, minus the monitors of outputs, in its order, with the
// default source of `pactl get-default-source`.
std::vector<records::AudioDevice> pactl_recording_devices(const testing::TestPulse& pulse) {
    // LC_ALL=C keeps pactl's labels ("Name", "Description", "Monitor of Sink") in English for the
    // parser below.
    const std::string default_source =
        trimmed(pulse.run("LC_ALL=C pactl get-default-source").output);
    std::istringstream listing(pulse.run("LC_ALL=C pactl list sources").output);
    std::vector<records::AudioDevice> devices;
    records::AudioDevice current;
    const auto value_of = [](const std::string& line, const std::string& field) {
        const auto at = line.find(field + ": ");
        return at == std::string::npos ? std::optional<std::string>()
                                       : std::optional(line.substr(at + field.size() + 2));
    };
    for (std::string line; std::getline(listing, line);) {
        // Only lines indented by one tab are read. Deeper lines such as properties and ports are
        // skipped, so their own keys cannot start or end a device.
        if (line.starts_with("\t") && !line.starts_with("\t\t")) {
            if (auto name = value_of(line, "Name")) {
                // A "Name" line starts a new device with that name as its id and an empty display
                // name. Both flags are set only for the default source.
                current = {*name, "", *name == default_source, *name == default_source};
            } else if (auto description = value_of(line, "Description")) {
                current.name = *description;
            } else if (auto monitor = value_of(line, "Monitor of Sink");
                       monitor && *monitor == "n/a") {
                devices.push_back(current);
            }
        }
    }
    return devices;
}

class PulseDevices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = testing::TestPulse::start();
        // A failed start fails the suite. SetUp re-asserts the pointer so that each test fails
        // instead of using null.
        ASSERT_TRUE(started) << started.error().message;  // fails, never skips
        suite_pulse = started->release();
    }
    static void TearDownTestSuite() {
        delete suite_pulse;
        suite_pulse = nullptr;
    }
    void SetUp() override { ASSERT_NE(suite_pulse, nullptr); }

    // Plays a tone of `seconds` into each sink; the players once the server plays both, none
    // when it does not. Both files are made first: making one can take seconds on a busy
    // machine.
    static std::vector<nurvo::testing::ChildProcess> play_tones(double seconds) {
        const auto players = [] {
            // The leading "0" makes empty output parse as 0.
            return std::stoi("0" + suite_pulse->run("pactl list short sink-inputs | wc -l").output);
        };
        const int before = players();
        // -6.02 dBFS is half of full amplitude. The output tone is stereo 440 Hz and the
        // microphone tone mono 1000 Hz.
        const auto output_tone = suite_pulse->make_tone(440, -6.02, seconds, 2);
        const auto microphone_tone = suite_pulse->make_tone(1000, -6.02, seconds, 1);
        auto output_player = suite_pulse->play("test_out", output_tone);
        auto microphone_player = suite_pulse->play("test_mic_feed", microphone_tone);
        // If either player failed to start, any started one is dropped with the vector and no
        // players are returned. Callers assert against an empty result.
        if (!output_player || !microphone_player) {
            return {};
        }
        std::vector<nurvo::testing::ChildProcess> playing;
        playing.push_back(std::move(*output_player));
        playing.push_back(std::move(*microphone_player));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits up to 10 s for two more sink inputs than before, so both tones are really playing
        // before the measurement.
        while (players() < before + 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(10ms);
        }
        return playing;
    }

    static testing::TestPulse* suite_pulse;
    LinuxPlatform platform_;
    nurvo::testing::TempDir dir_;
};

testing::TestPulse* PulseDevices::suite_pulse = nullptr;

config::AudioConfig both_sources() {
    config::AudioConfig audio;
    audio.system_audio = true;
    audio.microphone = true;
    // separate_tracks false asks for one mixed track, which the mix note in the audio test checks.
    audio.separate_tracks = false;
    return audio;
}

TEST_F(PulseDevices, ListTheSourcesThatAreNotMonitorsWithTheDefaultFlags) {
    const auto devices = platform_.audio_devices();
    const auto expected = pactl_recording_devices(*suite_pulse);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(devices, expected);
    // Initially test_mic is the default source, so both flags are set on it.
    EXPECT_THAT(devices, ::testing::Contains(
                             records::AudioDevice{"test_mic", expected.front().name, true, true}));

    // A second microphone made the default: the flags move to it.
    const auto loaded = suite_pulse->run(
        "pactl load-module module-remap-source source_name=test_mic2 "
        "master=test_mic_feed.monitor source_properties=device.description=Second_Mic");
    ASSERT_EQ(loaded.exit_code, 0) << loaded.output;
    ASSERT_EQ(suite_pulse->run("pactl set-default-source test_mic2").exit_code, 0);
    const auto moved = platform_.audio_devices();
    const auto expected_moved = pactl_recording_devices(*suite_pulse);
    suite_pulse->run("pactl set-default-source test_mic");
    suite_pulse->run("pactl unload-module " + trimmed(loaded.output));
    EXPECT_EQ(moved, expected_moved);
    // After the switch, only test_mic2 carries the flags, and its display name is the description
    // given when it was loaded.
    EXPECT_THAT(moved,
                ElementsAre(records::AudioDevice{"test_mic", expected.front().name, false, false},
                            records::AudioDevice{"test_mic2", "Second_Mic", true, true}));
}

TEST_F(PulseDevices, NoServerGivesNoDevicesAndFailsTheTestQuickly) {
    const std::string address = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "no-server").string()).c_str(), 1);
    const auto before = std::chrono::steady_clock::now();
    const auto devices = platform_.audio_devices();
    const auto listed_in = std::chrono::steady_clock::now() - before;
    const auto tested = platform_.audio_test(both_sources(), 1.0f, std::nullopt);
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    EXPECT_THAT(devices, IsEmpty());
    // The device list must give up within 2 s rather than hang.
    EXPECT_LT(listed_in, 2s);
    ASSERT_FALSE(tested);
    EXPECT_EQ(tested.error().message, "PulseAudio: Connection refused");
}

TEST_F(PulseDevices, AudioTestMeasuresBothTonesAndKeepsTheMix) {
    const auto players = play_tones(8.0);  // they outlast the measurement by far
    ASSERT_FALSE(players.empty());
    config::AudioConfig audio = both_sources();
    // Half volume each, so the two tones add up below the limiter and keep their levels.
    audio.system_volume = 50;
    audio.microphone_volume = 50;
    const auto wav = dir_ / "audio-test.wav";
    const auto report = platform_.audio_test(audio, 2.0f, wav);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);
    const audio::AudioTestSource& system = report->sources[0];
    const audio::AudioTestSource& microphone = report->sources[1];
    EXPECT_EQ(system.kind, audio::SourceKind::system);
    // A monitor capture is bit-exact, so the tone's -6.02 dB peak is measured within 0.2 dB.
    EXPECT_NEAR(system.peak_dbfs, -6.0, 0.2);  // monitor capture is bit-exact
    EXPECT_EQ(system.format, "48000 Hz × 2 ch (32 bit float)");
    EXPECT_EQ(system.gain_percent, 50u);
    EXPECT_THAT(system.problems, IsEmpty());
    EXPECT_EQ(microphone.kind, audio::SourceKind::microphone);
    EXPECT_NEAR(microphone.peak_dbfs, -6.0, 0.3);  // resampled from 44.1 kHz
    EXPECT_EQ(microphone.format, "44100 Hz × 1 ch (16 bit) → resampled to 48 kHz stereo");
    EXPECT_EQ(microphone.muted, false);
    EXPECT_EQ(microphone.volume_percent, 100u);
    EXPECT_THAT(microphone.problems, IsEmpty());
    EXPECT_THAT(report->notes,
                ElementsAre("clips get system audio + microphone mixed into one track"));
    EXPECT_EQ(report->seconds, 2.0f);
    EXPECT_EQ(report->wav_path, wav.string());

    // Both tones are in the mix (a busy machine may starve a player for a moment, so their
    // levels there are checked loosely; the exact levels are the entries' above), and a tone
    // that was not played is not.
    const auto checked = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/audio/tests/check_audio_test_wav.py",
        {wav.string(), "440:-12.04:6", "1000:-12.04:6", "700<-50"});
    ASSERT_TRUE(checked) << "python3 cannot run here";
    EXPECT_EQ(checked->exit_code, 0) << checked->output;
    std::cout << "system peak " << system.peak_dbfs << " dBFS, microphone peak "
              << microphone.peak_dbfs << " dBFS; in the WAV file:\n"
              << checked->output;
}

TEST_F(PulseDevices, AudioTestNamesAMutedMicrophoneAtLowVolume) {
    // Mutes test_mic and sets it to 3 %, then restores both before the report is checked.
    ASSERT_EQ(suite_pulse->run("pactl set-source-mute test_mic 1").exit_code, 0);
    ASSERT_EQ(suite_pulse->run("pactl set-source-volume test_mic 3%").exit_code, 0);
    const auto report = platform_.audio_test(both_sources(), 1.0f, std::nullopt);
    suite_pulse->run("pactl set-source-mute test_mic 0");
    suite_pulse->run("pactl set-source-volume test_mic 100%");
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);
    EXPECT_THAT(
        report->sources[1].problems,
        ElementsAre("the microphone device is MUTED in the sound server (PulseAudio)",
                    "the microphone device volume is 3% in the sound server (PulseAudio)",
                    ::testing::StartsWith("the microphone delivered only digital silence: ")));
}

TEST_F(PulseDevices, AMissingMicrophoneOpensOnTheDefaultSource) {
    config::AudioConfig audio = both_sources();
    // A device name the server does not know. The report must fall back to the default source.
    audio.microphone_device = "no_such_source";
    const auto report = platform_.audio_test(audio, 1.0f, std::nullopt);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);
    const auto devices = pactl_recording_devices(*suite_pulse);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().id, "test_mic");
    // The fallback is the first non-monitor source, test_mic, reported under its description, and
    // it keeps its 44.1 kHz mono format.
    EXPECT_EQ(report->sources[1].device, devices.front().name);
    EXPECT_EQ(report->sources[1].format, "44100 Hz × 1 ch (16 bit) → resampled to 48 kHz stereo");
}

}  // namespace
}  // namespace nurvo::media
