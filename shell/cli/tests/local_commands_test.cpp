// The commands that run without an instance, over a scripted platform.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "ipc/wire/device_records.h"
#include "media/audio/audio_test_json.h"
#include "media/audio/testing/expected_sound_texts.h"
#include "shell/cli/local_commands.h"
#include "shell/cli/tests/cli_support.h"

namespace nurvo::cli {
namespace {

using media::testing::FakePlatform;
using media::testing::PlatformScript;
using testing::Captured;
using testing::run_captured;

// platform() places the data folder under the temporary folder at "Nurvo", and settings_path() is
// the config.toml inside it, the path the hints print.
class LocalCommands : public ::testing::Test {
  protected:
    // Takes the script by value so that overwriting data_dir leaves the caller's copy untouched.
    std::shared_ptr<FakePlatform> platform(PlatformScript script = {}) {
        script.data_dir = data_.path() / "Nurvo";
        return std::make_shared<FakePlatform>(std::move(script));
    }
    std::string settings_path() const {
        return os::path_to_utf8(data_.path() / "Nurvo" / "config.toml");
    }

    nurvo::testing::TempDir data_;
};

// The monitors text comes out even with the JSON switch set: the id, the size as WxH, the origin
// with its sign kept (-1920), and "[primary]" only on the primary monitor, followed by the
// settings hint; the last field of each record does not appear.
TEST_F(LocalCommands, MonitorsAreListedWithTheSettingsToPickOne) {
    PlatformScript script;
    script.monitors = {{"\\\\.\\DISPLAY1", 2560, 1440, 0, 0, true, 144},
                       {"\\\\.\\DISPLAY2", 1920, 1080, -1920, 120, false, 60}};
    EXPECT_EQ(run_captured({"monitors"}, true, platform(script)),
              (Captured{"\\\\.\\DISPLAY1  2560x1440 at (0, 0)  [primary]\n"
                        "\\\\.\\DISPLAY2  1920x1080 at (-1920, 120)\n"
                        "\n"
                        "To pick one: [video] capture = \"monitor\" and monitor = \"<id>\" in " +
                            settings_path() + "\n",
                        "", 0}));
}

// Tags follow the two flags: both set gives "default, default communications", one gives that tag
// alone, and neither gives no brackets; each id goes on its own indented line, and the JSON form
// is the wire module's pretty array.
TEST_F(LocalCommands, AudioDevicesShowTheirDefaultTags) {
    PlatformScript script;
    script.audio_devices = {{"mic-a", "Headset", true, true},
                            {"mic-b", "Webcam", true, false},
                            {"mic-c", "Line in", false, true},
                            {"mic-d", "(unnamed device)", false, false}};
    EXPECT_EQ(run_captured({"audio-devices"}, false, platform(script)),
              (Captured{"Headset  [default, default communications]\n    id: mic-a\n"
                        "Webcam  [default]\n    id: mic-b\n"
                        "Line in  [default communications]\n    id: mic-c\n"
                        "(unnamed device)\n    id: mic-d\n"
                        "\n"
                        "To pick one: [audio] microphone_device = \"<id>\" in " +
                            settings_path() + "\n",
                        "", 0}));
    EXPECT_EQ(run_captured({"audio-devices"}, true, platform(script)),
              (Captured{ipc::audio_devices_to_json_pretty(script.audio_devices) + "\n", "", 0}));
}

// An empty device list prints a sentence in text form and "[]" in JSON, both with exit 0.
TEST_F(LocalCommands, NoAudioDeviceIsSaidSo) {
    EXPECT_EQ(run_captured({"audio-devices"}, false, platform()),
              (Captured{"No active recording devices found.\n", "", 0}));
    EXPECT_EQ(run_captured({"audio-devices"}, true, platform()), (Captured{"[]\n", "", 0}));
}

// The length defaults to 5 s when it is missing or not wholly a number ("x", "3x", "nan"); 0.2 is
// raised to 1 s, 120 is lowered to 60 s, and 2.5 is kept. The fake records "<length> s, <wav
// path>", with the WAV written as audio-test.wav in the data folder.
TEST_F(LocalCommands, TheAudioTestLengthIsTheArgumentClampedToOneMinute) {
    const struct {
        std::vector<std::string> arguments;
        std::string asked;
    } cases[] = {
        {{"audio-test"}, "5 s"},          {{"audio-test", "0.2"}, "1 s"},
        {{"audio-test", "120"}, "60 s"},  {{"audio-test", "x"}, "5 s"},
        {{"audio-test", "2.5"}, "2.5 s"}, {{"audio-test", "nan"}, "5 s"},
        {{"audio-test", "3x"}, "5 s"},
    };
    for (const auto& c : cases) {
        auto fake = platform();
        run_captured(c.arguments, true, fake);
        // Exactly one audio_test call per run: an invalid argument still runs the test, using the
        // default length.
        const auto calls = fake->calls_of("audio_test");
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].arguments,
                  c.asked + ", " + os::path_to_utf8(data_.path() / "Nurvo" / "audio-test.wav"))
            << c.arguments.back();
    }
}

// The microphone's peak (-120) and RMS (-119.95) are both at or below the silence threshold, while
// the mix RMS of -119.94 is just above it; seconds 4.99 prints as 5.0.
audio::AudioTestReport two_source_report() {
    audio::AudioTestReport report;
    report.seconds = 4.99f;
    audio::AudioTestSource system;
    system.kind = audio::SourceKind::system;
    system.device = "Speakers";
    system.format = "48000 Hz \u00D7 2 ch (32 bit float)";
    system.gain_percent = 100;
    system.peak_dbfs = -6.04f;
    system.rms_dbfs = -9.05f;
    system.muted = false;
    system.volume_percent = 80;
    audio::AudioTestSource microphone;
    microphone.kind = audio::SourceKind::microphone;
    microphone.device = "Headset";
    microphone.gain_percent = 150;
    microphone.peak_dbfs = -120.0f;
    microphone.rms_dbfs = -119.95f;
    microphone.problems = {"digital silence from the microphone"};
    report.sources = {system, microphone};
    report.mix_peak_dbfs = -0.04f;
    report.mix_rms_dbfs = -119.94f;
    report.wav_path = "/data/audio-test.wav";
    report.notes = {"both sources are mixed into one track"};
    return report;
}

// The header shows the length asked for ("2 s"), while the recorded-mix line shows the report's
// 4.99 s as 5.0 s. Levels keep one decimal: -6.04 gives -6.0, -9.05f gives -9.1, and -0.04 keeps
// its sign as -0.0. An unset mute state and volume print as unknown, a source without a format
// gets no format line, and one problem gives "PROBLEM:", a count of 1 and exit 1.
TEST_F(LocalCommands, TheAudioTestTextReportListsEachSourceAndTheResult) {
    PlatformScript script;
    script.audio_test = two_source_report();
    const std::string expected =
        "Nurvo audio test: recording 2 s. Talk into the microphone AND play some sound (a video, "
        "music) now...\n"
        "config: " +
        settings_path() +
        "\n"
        "\n"
        "SYSTEM AUDIO\n"
        "  device:  Speakers\n"
        "  format:  48000 Hz \u00D7 2 ch (32 bit float)\n"
        "  " +
        audio::testing::expected_device_state_label +
        ": not muted, volume 80%\n"
        "  Nurvo gain: 100%\n"
        "  level:   peak -6.0 dBFS \u00B7 RMS -9.1 dBFS\n"
        "  OK\n"
        "\n"
        "MICROPHONE\n"
        "  device:  Headset\n"
        "  " +
        audio::testing::expected_device_state_label +
        ": mute state unknown, volume unknown\n"
        "  Nurvo gain: 150%\n"
        "  level:   peak -inf dBFS (silence) \u00B7 RMS -inf dBFS (silence)\n"
        "  PROBLEM: digital silence from the microphone\n"
        "\n"
        "MIX (what goes into the clip): peak -0.0 dBFS \u00B7 RMS -119.9 dBFS\n"
        "Recorded mix (5.0 s): /data/audio-test.wav\n"
        "Note: both sources are mixed into one track\n"
        "\n"
        "RESULT: 1 problem(s) found\n";
    EXPECT_EQ(run_captured({"audio-test", "2"}, false, platform(script)),
              (Captured{expected, "", 1}));
}

// A config value that is flagged (fps = 1000) replaces the plain "config: <path>" line with a
// warning starting "config: video.fps". With no problems the result is OK and the exit is 0; muted
// shows as "MUTED", an unset gain prints 0%, and without a WAV path or notes those lines are left
// out.
TEST_F(LocalCommands, AnAudioTestWithoutProblemsIsOkAndShowsTheSettingsWarnings) {
    audio::AudioTestReport report;
    report.seconds = 1.0f;
    audio::AudioTestSource system;
    system.device = "Speakers";
    system.muted = true;
    system.peak_dbfs = -3.0f;
    system.rms_dbfs = -10.0f;
    report.sources = {system};
    report.mix_peak_dbfs = -3.0f;
    report.mix_rms_dbfs = -10.0f;
    PlatformScript script;
    script.audio_test = report;
    auto fake = platform(script);
    // The folder has to exist before the config file can be written inside it.
    std::filesystem::create_directories(data_.path() / "Nurvo");
    nurvo::testing::write_file(data_.path() / "Nurvo" / "config.toml", "[video]\nfps = 1000\n");
    const Captured captured = run_captured({"audio-test", "1"}, false, fake);
    EXPECT_EQ(captured.code, 0);
    EXPECT_TRUE(captured.out.starts_with("config: video.fps")) << captured.out;
    EXPECT_TRUE(captured.out.ends_with("  " + audio::testing::expected_device_state_label +
                                       ": MUTED, volume unknown\n"
                                       "  Nurvo gain: 0%\n"
                                       "  level:   peak -3.0 dBFS \u00B7 RMS -10.0 dBFS\n"
                                       "  OK\n"
                                       "\n"
                                       "MIX (what goes into the clip): peak -3.0 dBFS \u00B7 RMS "
                                       "-10.0 dBFS\n"
                                       "\n"
                                       "RESULT: OK\n"))
        << captured.out;
}

// The JSON form is the report alone; problems still give exit 1, and no argument leaves the
// default length.
TEST_F(LocalCommands, TheAudioTestJsonIsTheReportAloneAndProblemsStillExitWithOne) {
    PlatformScript script;
    script.audio_test = two_source_report();
    EXPECT_EQ(
        run_captured({"audio-test"}, true, platform(script)),
        (Captured{audio::audio_test_report_to_json_pretty(two_source_report()) + "\n", "", 1}));
}

// A platform error goes to standard error as "audio test failed: <message>" with exit 1, and the
// data folder already exists by then.
TEST_F(LocalCommands, AFailedAudioTestGoesToStandardError) {
    PlatformScript script;
    script.audio_test = tl::unexpected(Error{"PulseAudio: Connection refused"});
    const Captured captured = run_captured({"audio-test", "1"}, false, platform(script));
    EXPECT_EQ(captured.code, 1);
    EXPECT_EQ(captured.err, "audio test failed: PulseAudio: Connection refused\n");
    EXPECT_TRUE(std::filesystem::is_directory(data_.path() / "Nurvo")) << "the data folder is made";
}

// -119.95f and anything below it, negative infinity included, print as silence, while the next
// float toward zero prints -119.9; -0.25, which is exactly representable, prints as -0.2, so an
// exact tie is not rounded away from zero.
TEST(LevelText, SilenceIsAtOrBelowTheFloatNearestToMinus11995) {
    EXPECT_EQ(level_text(-119.95f), "-inf dBFS (silence)");
    EXPECT_EQ(level_text(std::nextafter(-119.95f, 0.0f)), "-119.9 dBFS");
    EXPECT_EQ(level_text(-std::numeric_limits<float>::infinity()), "-inf dBFS (silence)");
    EXPECT_EQ(level_text(-0.25f), "-0.2 dBFS");
}

}  // namespace
}  // namespace nurvo::cli
