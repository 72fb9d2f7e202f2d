// WASAPI under Wine 8 against the private PulseAudio server (scripts/tools/test-pulse, started
// by a ctest fixture): Wine's winepulse.drv serves it. What Wine shows is asserted as measured,
// so that a change in Wine shows up here.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "media/audio/log_target.h"
#include "media/win/testing/wine_audio.h"
#include "media/win/windows_platform.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::CapturedLog;
using testing::pulse_dir;
using testing::run_linux;

// The test microphone as Wine names it: a remap of a null sink's monitor.
constexpr const char* test_microphone = "Remapped Monitor of Null Output";
// Wine's own entry for the server's default source.
constexpr const char* default_entry = "PulseAudio";

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// "{context}: {message} ({code}) ({code})", or "{context}: {code} ({code})": Wine has no text
// for most audio and Media Foundation codes.
std::string worded(const std::string& context, const std::string& code) {
    return context + ": (.+ \\(" + code + "\\)|" + code + ") \\(" + code + "\\)";
}

config::AudioConfig sources(bool system_audio, bool microphone) {
    config::AudioConfig audio;
    audio.system_audio = system_audio;
    audio.microphone = microphone;
    audio.separate_tracks = false;
    return audio;
}

// Plays `seconds` of a 1 kHz sine at -6.02 dBFS into the sink that feeds the test microphone.
void play_microphone_tone(double seconds) {
    const std::string wav = pulse_dir() + "/tone.wav";
    const double amplitude = std::pow(10.0, -6.02 / 20.0);
    run_linux(
        fmt::format("ffmpeg -v error -y -f lavfi -i 'aevalsrc={}*sin(1000*2*PI*t):s=48000:d={}' "
                    "-c:a pcm_f32le {}",
                    amplitude, seconds, wav));
    run_linux("paplay -d test_mic_feed " + wav + " </dev/null >/dev/null 2>&1 &");
}

class WasapiPulse : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(pulse_dir().empty()) << "NURVO_TEST_PULSE_DIR is unset"; }

    WindowsPlatform platform_;
};

TEST_F(WasapiPulse, ListsEverySourceAndWinesDefaultEntry) {
    const auto devices = platform_.audio_devices();
    std::vector<std::string> names;
    for (const auto& device : devices) {
        names.push_back(device.name);
        EXPECT_TRUE(device.id.starts_with("{0.0.1.00000000}.{")) << device.id;
        // Wine marks only its own entry as the default, for both roles.
        EXPECT_EQ(device.is_default, device.name == default_entry) << device.name;
        EXPECT_EQ(device.is_default_communications, device.name == default_entry) << device.name;
    }
    // Every source of the server, the two null sinks' monitors included, and Wine's own entry;
    // Wine's order changes from run to run.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Monitor of Null Output", "Monitor of Null Output",
                                               default_entry, test_microphone}));
}

TEST_F(WasapiPulse, TheAudioTestHearsTheMicrophoneWhileLoopbackIsMissing) {
    play_microphone_tone(4.0);
    const std::string wav = pulse_dir() + "/audio-test.wav";
    const auto began = std::chrono::steady_clock::now();
    auto report = platform_.audio_test(sources(true, true), 2.0f, testing::windows_path(wav));
    const double took_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);

    // Wine 8 accepts a loopback stream but gives it no capture client.
    const auto& system = report->sources[0];
    ASSERT_EQ(system.problems.size(), 1u);
    EXPECT_TRUE(matches(system.problems[0], "could not open the system audio: " +
                                                worded("IAudioCaptureClient", "0x88890003")))
        << system.problems[0];

    const auto& microphone = report->sources[1];
    EXPECT_EQ(microphone.device, default_entry);
    EXPECT_EQ(microphone.format, "44100 Hz × 1 ch (32 bit float) → resampled to 48 kHz stereo");
    EXPECT_NEAR(microphone.peak_dbfs, -6.0, 0.5);
    std::cout << "microphone peak " << microphone.peak_dbfs << " dBFS, rms " << microphone.rms_dbfs
              << " dBFS over " << report->seconds << " s\n";
    EXPECT_EQ(microphone.muted, false);
    EXPECT_EQ(microphone.volume_percent, 100u);
    EXPECT_TRUE(microphone.problems.empty()) << microphone.problems.front();
    EXPECT_NEAR(report->seconds, 2.0f, 0.05f);
    EXPECT_TRUE(report->wav_path.has_value());
    // The mix runs from before the sources open (a few hundred ms under Wine, more on a busy
    // machine) to the end: never more sound than the time the test took, nor less than its 2 s.
    const auto bytes = std::filesystem::file_size(testing::windows_path(wav));
    std::cout << "WAV file of " << static_cast<double>(bytes - 44) / 192000 << " s; the test took "
              << took_s << " s\n";
    EXPECT_GE(bytes, 44 + 1.9 * 192000);
    EXPECT_LE(bytes, 44 + (took_s + 0.05) * 192000);
    EXPECT_EQ(run_linux("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                        "-of csv=p=0 " +
                        wav),
              "pcm_s16le,48000,2\n");
}

TEST_F(WasapiPulse, ASelectedMicrophoneOpensByItsIdAndAMissingOneFallsBack) {
    std::string id;
    for (const auto& device : platform_.audio_devices()) {
        id = device.name == test_microphone ? device.id : id;
    }
    ASSERT_FALSE(id.empty());
    auto audio = sources(false, true);
    audio.microphone_device = id;
    auto report = platform_.audio_test(audio, 0.2f, std::nullopt);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->sources.at(0).device, test_microphone);

    auto& log = CapturedLog::fresh();
    audio.microphone_device = "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}";
    report = platform_.audio_test(audio, 0.2f, std::nullopt);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->sources.at(0).device, default_entry);
    bool warned = false;
    for (const auto& record : log.records()) {
        warned =
            warned || (record.level == log::Level::warn &&
                       record.message.starts_with("microphone device '" + *audio.microphone_device +
                                                  "' not found (") &&
                       record.message.ends_with("); using the default recording device"));
    }
    EXPECT_TRUE(warned);
}

TEST_F(WasapiPulse, AMicrophoneTrackStopsAtTheEncoderAndLeavesNothingBehind) {
    auto tracks = platform_.create_audio_tracks(sources(false, true));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->describe(),
              "track 0 \"Microphone\": microphone (WASAPI, default device) 100% → AAC-LC 160 kbps");
    // The server's own record stream (the test microphone's remap) is always there.
    const std::string own_outputs = run_linux("pactl list short source-outputs");
    ASSERT_NE(own_outputs, "timed out");
    auto channel = make_service_channel();
    const auto started = tracks[0]->start(std::move(channel.sender));
    ASSERT_FALSE(started);
    // Wine has no AAC encoder transform.
    EXPECT_TRUE(matches(started.error().message, worded("AAC encoder", "0x80040154")))
        << started.error().message;
    EXPECT_TRUE(testing::notice_texts(testing::drain(channel.receiver)).empty());

    // The thread ends by itself, and the server no longer records for it.
    std::string outputs = "not asked";
    int threads = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        threads = testing::threads_named(L"nurvo-audio-0");
        outputs = run_linux("pactl list short source-outputs");
        if (threads == 0 && outputs == own_outputs) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(threads, 0);
    EXPECT_EQ(outputs, own_outputs);
}

}  // namespace
}  // namespace nurvo::media
