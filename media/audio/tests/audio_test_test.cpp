// The audio test over synthetic devices and a synthetic clock: seconds of test run in
// milliseconds.

#include "media/audio/audio_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/audio/log_target.h"
#include "media/audio/testing/expected_sound_texts.h"
#include "media/audio/testing/synthetic_backend.h"
#include "media/audio/wav_file.h"

namespace nurvo::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SyntheticBackend;
using testing::SyntheticBackendScript;
using testing::SyntheticClock;
using testing::SyntheticDevice;
using testing::Waveform;

// Note expected only when both sources open and `separate_tracks` is false; the "microphone
// failing, mixed" case gets no note at all.
constexpr std::string_view mixed_note = "clips get system audio + microphone mixed into one track";
// Unlike the mixed note, this one is expected whenever `separate_tracks` is true, even if the
// microphone then fails to open.
constexpr std::string_view separate_note =
    "audio.separate_tracks = true: clips get system audio on track 1 and the microphone on "
    "track 2; most players only play track 1";
// The single note when the config turns the microphone off, whatever devices the script offers.
constexpr std::string_view microphone_off_note =
    "the microphone is disabled (audio.microphone = false)";

// The gains are fixed at 90 and 150 so the report can be checked against them: the system entry
// shows `gain_percent` 90, a failed microphone entry shows 150, and the mix peaks follow from
// these factors.
config::AudioConfig settings(bool system, bool microphone, bool separate = false) {
    config::AudioConfig audio;
    audio.system_audio = system;
    audio.microphone = microphone;
    audio.separate_tracks = separate;
    audio.system_volume = 90;
    audio.microphone_volume = 150;
    return audio;
}

// Every other field keeps the SyntheticDevice default; with those, a 0.5 tone reports "48000 Hz ×
// 2 ch (32 bit float)" and a peak of 20·log10(0.5) ≈ -6.02 dBFS.
SyntheticDevice tone(std::string name, double amplitude) {
    SyntheticDevice device;
    device.name = std::move(name);
    device.amplitude = amplitude;
    return device;
}

// Zeros waveform: the level sits at the -120 dBFS floor, and the problems then come from the
// device state and the silence.
SyntheticDevice silent_device(std::string name) {
    SyntheticDevice device;
    device.name = std::move(name);
    device.waveform = Waveform::zeros;
    return device;
}

// Holds the clock and script outside the backend, so edits made to `script` after `with_devices`
// (format, frequency, opener error) still reach the backend built at call time.
struct Run {
    std::shared_ptr<SyntheticClock> clock = std::make_shared<SyntheticClock>();
    SyntheticBackendScript script;

    // Each call builds a fresh SyntheticBackend over the shared clock and current script, so one
    // Run can be called again with the same clock.
    Result<AudioTestReport> operator()(const config::AudioConfig& audio, float seconds,
                                       std::optional<std::filesystem::path> wav = std::nullopt) {
        SyntheticBackend backend(clock, script);
        return run_audio_test(backend, audio, seconds, wav);
    }
};

// Keyed by SourceKind, so a script offers at most one device per kind; an empty map means no
// source can open.
Run with_devices(std::map<SourceKind, SyntheticDevice> devices) {
    Run run;
    run.script.devices = std::move(devices);
    return run;
}

// The script offers a microphone, but the config disables it, so the report has only the system
// entry.
TEST(AudioTest, MicrophoneOffGivesOneSystemEntryAndTheDisabledNote) {
    auto run = with_devices({{SourceKind::system, tone("Speakers", 0.5)},
                             {SourceKind::microphone, tone("Headset", 0.5)}});
    const auto report = run(settings(true, false), 1.0f);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 1u);
    const AudioTestSource& system = report->sources[0];
    EXPECT_EQ(system.kind, SourceKind::system);
    EXPECT_EQ(system.device, "Speakers");
    EXPECT_EQ(system.format, "48000 Hz × 2 ch (32 bit float)");
    EXPECT_EQ(system.gain_percent, 90u);
    EXPECT_NEAR(system.peak_dbfs, -6.02, 0.01);
    EXPECT_NEAR(system.rms_dbfs, -9.03, 0.1);  // a sine's RMS is 3.01 dB below its peak
    EXPECT_THAT(system.problems, IsEmpty());
    EXPECT_THAT(report->notes, ElementsAre(microphone_off_note));
    // Exactly the requested second, because the synthetic clock moves only as the test reads
    // samples.
    EXPECT_EQ(report->seconds, 1.0f);
    // No path was passed, so none is reported. The mix peak below is the 0.5 tone at 90 % gain:
    // -6.02 + 20·log10(0.9) ≈ -6.02 - 0.92 = -6.94 dBFS.
    EXPECT_FALSE(report->wav_path);
    // The mix carries the system audio at 90 %.
    EXPECT_NEAR(report->mix_peak_dbfs, -6.02 + 20 * std::log10(0.9), 0.05);
}

// Each case: one source alone, and the problems its entry gets, in order.
TEST(AudioTest, ProblemsOfASourceByItsLevelsAndDeviceState) {
    // The exact problem text for a microphone that gave only silence, built from the shared
    // expected-text start and the device-listing command.
    const std::string silent_microphone =
        testing::expected_test_silence_start + std::string(audio_devices_command) + ")";
    // Zeros, muted and at 3 %: the entry must list the muted, volume and silence problems in that
    // order.
    SyntheticDevice muted_low = silent_device("Headset");
    muted_low.muted = true;
    muted_low.device_volume = 3;
    // At 5 % and unmuted no problem is reported, while 3 % above is flagged.
    SyntheticDevice unmuted_at_5 = tone("Headset", 0.5);
    unmuted_at_5.muted = false;
    unmuted_at_5.device_volume = 5;
    // A 0.5 tone with its waveform swapped for silence: it reads -120 dBFS and gets the "no system
    // audio" problem.
    SyntheticDevice flagged_silence = tone("Speakers", 0.5);
    flagged_silence.waveform = Waveform::silence;
    struct Case {
        const char* name;
        SourceKind kind;
        SyntheticDevice device;
        float peak_dbfs;
        std::vector<std::string> problems;
    };
    // Expected peaks follow 20·log10(amplitude): 0.001 gives -60, 0.95 gives ≈ -0.45 (no clipping
    // problem) and 1.0 gives 0 (clipping); -120 is the floor for no signal.
    const std::vector<Case> cases = {
        {"nothing playing",
         SourceKind::system,
         flagged_silence,
         -120.0f,
         {"no system audio during the test (play some sound while it runs)"}},
        {"muted microphone at 3 %",
         SourceKind::microphone,
         muted_low,
         -120.0f,
         {testing::expected_test_muted, testing::expected_test_volume_3, silent_microphone}},
        {"microphone at -60 dBFS",
         SourceKind::microphone,
         tone("Headset", 0.001),
         -60.0f,
         {testing::expected_test_quiet_60}},
        {"system at full scale",
         SourceKind::system,
         tone("Speakers", 1.0),
         0.0f,
         {"system audio reaches full scale (clipping): lower its level"}},
        {"system just below the clipping limit",
         SourceKind::system,
         tone("Speakers", 0.95),
         -0.45f,
         {}},
        {"microphone unmuted at 5 %", SourceKind::microphone, unmuted_at_5, -6.02f, {}},
    };
    // Only the case's kind is enabled and offered, so each report has exactly one entry to check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = with_devices({{c.kind, c.device}});
        const auto report =
            run(settings(c.kind == SourceKind::system, c.kind == SourceKind::microphone), 0.5f);
        ASSERT_TRUE(report) << report.error().message;
        ASSERT_EQ(report->sources.size(), 1u);
        EXPECT_NEAR(report->sources[0].peak_dbfs, c.peak_dbfs, 0.02);
        EXPECT_EQ(report->sources[0].problems, c.problems);
        // The entry carries the device's muted flag and volume as the backend reports them, also
        // for devices left at their defaults.
        EXPECT_EQ(report->sources[0].muted, c.device.muted);
        EXPECT_EQ(report->sources[0].volume_percent, c.device.device_volume);
    }
}

// Both sources are always listed; only the notes change with the layout and with whether the
// microphone opened.
TEST(AudioTest, NotesNameHowTheSourcesReachTheClip) {
    // An `open_error` makes the synthetic microphone fail at open time, not at start.
    SyntheticDevice unavailable = tone("Headset", 0.5);
    unavailable.open_error = "device busy";
    struct Case {
        const char* name;
        bool separate;
        SyntheticDevice microphone;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"both open, mixed", false, tone("Headset", 0.5), {std::string(mixed_note)}},
        {"both open, separate", true, tone("Headset", 0.5), {std::string(separate_note)}},
        {"microphone failing, mixed", false, unavailable, {}},
        {"microphone failing, separate", true, unavailable, {std::string(separate_note)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = with_devices(
            {{SourceKind::system, tone("Speakers", 0.5)}, {SourceKind::microphone, c.microphone}});
        const auto report = run(settings(true, true, c.separate), 0.3f);
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->notes, c.notes);
        ASSERT_EQ(report->sources.size(), 2u);  // both sources, whatever the track layout
    }
}

// A source that cannot open still becomes a full entry: named after the configured device or
// "default device", empty format, the configured gain, both levels at the -120 floor, empty
// optionals and the open error as its single problem.
TEST(AudioTest, ASourceThatFailsToOpenIsAnEntryWithItsReason) {
    SyntheticDevice unavailable = tone("Headset", 0.5);
    unavailable.open_error = "device busy";
    // Runs once with a named microphone device and once with none, to check both device-name
    // cases.
    for (const std::optional<std::string>& device :
         {std::optional<std::string>("usb-headset-7"), std::optional<std::string>()}) {
        auto run = with_devices(
            {{SourceKind::system, tone("Speakers", 0.5)}, {SourceKind::microphone, unavailable}});
        config::AudioConfig audio = settings(true, true);
        audio.microphone_device = device;
        const auto report = run(audio, 0.3f);
        ASSERT_TRUE(report) << report.error().message;
        ASSERT_EQ(report->sources.size(), 2u);
        EXPECT_EQ(report->sources[1],
                  (AudioTestSource{SourceKind::microphone,
                                   device.value_or("default device"),
                                   "",
                                   150,
                                   -120.0f,
                                   -120.0f,
                                   std::nullopt,
                                   std::nullopt,
                                   {"could not open the microphone: device busy"}}));
    }
}

// The system device fails to open, so it is named "default device" and carries the error, yet it
// stays at index 0.
TEST(AudioTest, AFailedSystemSourceStillSortsBeforeTheMicrophone) {
    // Opened sources are listed before failures; the system entry must still come first.
    SyntheticDevice unavailable = tone("Speakers", 0.5);
    unavailable.open_error = "no output device";
    auto run = with_devices(
        {{SourceKind::system, unavailable}, {SourceKind::microphone, tone("Headset", 0.5)}});
    const auto report = run(settings(true, true), 0.3f);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);
    EXPECT_EQ(report->sources[0].kind, SourceKind::system);
    EXPECT_EQ(report->sources[0].device, "default device");
    EXPECT_THAT(report->sources[0].problems,
                ElementsAre("could not open the system audio: no output device"));
    EXPECT_EQ(report->sources[1].kind, SourceKind::microphone);
    EXPECT_EQ(report->sources[1].device, "Headset");
}

// Packets are 10 ms, so the microphone is lost at 0.6 s and the system at 1 s; the measurement
// stops at the last loss, giving about 1.0 s of the 3.0 requested.
TEST(AudioTest, MeasurementEndsWhenEverySourceIsLost) {
    SyntheticDevice lost_system = tone("Speakers", 0.5);
    lost_system.fail_at_packet = 100;  // its packets are 10 ms: lost at 1 s
    SyntheticDevice lost_microphone = tone("Headset", 0.5);
    lost_microphone.fail_at_packet = 60;
    auto run = with_devices(
        {{SourceKind::system, lost_system}, {SourceKind::microphone, lost_microphone}});
    const auto report = run(settings(true, true), 3.0f);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_NEAR(report->seconds, 1.0, 0.03);
}

// A NaN duration is not waited for at all, so no sample is read.
TEST(AudioTest, SecondsThatAreNotANumberGiveTheElapsedTime) {
    auto run = with_devices({{SourceKind::system, tone("Speakers", 0.5)}});
    const auto report = run(settings(true, false), std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(report) << report.error().message;
    // Nothing is waited for: the synthetic clock has not moved.
    EXPECT_EQ(report->seconds, 0.0f);
    // No sample read, so the peak stays at the -120 dBFS floor.
    EXPECT_EQ(report->sources[0].peak_dbfs, -120.0f);
}

// Unlike a source's open error, a failing device opener or a failing start ends the whole test
// with that message unchanged.
TEST(AudioTest, OpenerAndStartFailuresAreTheTestsError) {
    auto no_devices = with_devices({{SourceKind::system, tone("Speakers", 0.5)}});
    no_devices.script.opener_error = "MMDeviceEnumerator: class not registered";
    const auto enumerator = no_devices(settings(true, true), 1.0f);
    ASSERT_FALSE(enumerator);
    EXPECT_EQ(enumerator.error().message, "MMDeviceEnumerator: class not registered");

    SyntheticDevice not_starting = tone("Headset", 0.5);
    not_starting.start_error = "IAudioClient::Start (Headset): device invalidated";
    auto run = with_devices(
        {{SourceKind::system, tone("Speakers", 0.5)}, {SourceKind::microphone, not_starting}});
    const auto started = run(settings(true, true), 1.0f);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "IAudioClient::Start (Headset): device invalidated");
}

// --- The WAV file ---------------------------------------------------------------------------

std::uintmax_t size_of(const std::filesystem::path& path) {
    // The error_code overload does not throw; for a missing file it returns
    // `static_cast<uintmax_t>(-1)`, which fails the size checks.
    std::error_code error;
    return std::filesystem::file_size(path, error);
}

// The microphone tone is changed to 440 Hz at 0.25 in its own format; the file still holds the 48
// kHz stereo 16-bit mix.
TEST(AudioTestWav, FiveSecondsWriteFiveSecondsOfStereo16Bit) {
    nurvo::testing::TempDir dir;
    const auto wav = dir / "audio-test.wav";
    auto run = with_devices({{SourceKind::system, tone("Speakers", 0.5)},
                             {SourceKind::microphone, tone("Headset", 0.25)}});
    run.script.devices[SourceKind::microphone].frequency_hz = 440.0;
    run.script.devices[SourceKind::microphone].format = {1, 2, 44100, 16, false};
    const auto report = run(settings(true, true), 5.0f, wav);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->wav_path, os::path_to_utf8(wav));
    // Five seconds of 48 kHz stereo 16-bit, give or take one 10 ms cycle.
    const auto size = static_cast<std::int64_t>(size_of(wav));
    // One second is 48000 frames × 2 channels × 2 bytes = 192000 bytes after a 44-byte header;
    // 1920 bytes is 480 frames, the 10 ms cycle.
    EXPECT_LE(std::abs(size - (44 + 5 * 192'000)), 1920) << size;

    // Expected levels: 1 kHz at 0.5 × 90 % ≈ -6.94 dBFS, and 440 Hz at 0.25 × 150 % gives -12.04 +
    // 3.52 = -8.52 dBFS.
    const auto checked = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/audio/tests/check_audio_test_wav.py",
        {wav.string(), "1000:-6.94", "440:-8.52"});
    // Without a usable python3 the file check is skipped rather than failed.
    if (!checked) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    EXPECT_EQ(checked->exit_code, 0) << checked->output;
}

// Each float is clamped to ±1, scaled by 32767 and cut toward zero: 0.5 → 16383 (from 16383.5),
// 1.5 → 32767, 0.99999 → 32766, -0.00001 → 0, and NaN → 0.
TEST(AudioTestWav, SamplesAreTheMixConvertedAsATrackConvertsIt) {
    nurvo::testing::TempDir dir;
    const auto wav = dir / "mix.wav";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> mix = {0.5f,  -0.5f, 1.5f,     -1.5f,     1.0f,
                                    -1.0f, nan,   0.99999f, -0.00001f, 0.0f};
    ASSERT_TRUE(write_wav(wav, mix));
    const std::string bytes = nurvo::testing::read_file(wav);
    // One 16-bit sample per float after the 44-byte header: 10 values make 20 data bytes.
    ASSERT_EQ(bytes.size(), 44u + 2 * mix.size());
    const std::vector<std::int16_t> expected = {16383,  -16383, 32767, -32767, 32767,
                                                -32767, 0,      32766, 0,      0};
    // Samples are read back little-endian, low byte first.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[44 + 2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[45 + 2 * i]);
        EXPECT_EQ(static_cast<std::int16_t>(low | (high << 8)), expected[i]) << "sample " << i;
    }
    // The header is compared byte for byte with a fixed 44-byte header for 20 data bytes.
    const std::string header = bytes.substr(0, 44);
    const std::string expected_header(
        "RIFF\x38\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00"
        "\x00\xee\x02\x00\x04\x00\x10\x00"
        "data\x14\x00\x00\x00",
        44);
    EXPECT_EQ(header, expected_header);
}

// The parent directory does not exist, so the file cannot be created; the test fails with the same
// text that `os::OutputFile::create` gives directly.
TEST(AudioTestWav, AFileThatCannotBeCreatedFailsTheTestWithTheSystemsText) {
    nurvo::testing::TempDir dir;
    const auto wav = dir / "missing" / "audio-test.wav";
    auto run = with_devices({{SourceKind::system, tone("Speakers", 0.5)}});
    const auto report = run(settings(true, false), 0.5f, wav);
    ASSERT_FALSE(report);
    const auto direct = os::OutputFile::create(wav);
    ASSERT_FALSE(direct);
    EXPECT_EQ(report.error().message, direct.error().message);
    EXPECT_FALSE(std::filesystem::exists(wav));
}

// A 1 MB file at the path must be replaced by one second of audio, so its old bytes are cut off.
TEST(AudioTestWav, AnExistingFileIsTruncatedAndNoFileIsWrittenWithoutSamples) {
    nurvo::testing::TempDir dir;
    const auto wav = dir / "audio-test.wav";
    nurvo::testing::write_file(wav, std::string(1'000'000, 'x'));
    auto run = with_devices({{SourceKind::system, tone("Speakers", 0.5)}});
    const auto report = run(settings(true, false), 1.0f, wav);
    ASSERT_TRUE(report) << report.error().message;
    // Within one 10 ms cycle (1920 bytes) below a full second of 16-bit stereo at 48 kHz.
    EXPECT_LE(size_of(wav), 44u + 192'000u);
    EXPECT_GE(size_of(wav), 44u + 192'000u - 1920u);

    // No source opened: nothing was mixed, so nothing is written.
    const auto none = dir / "none.wav";
    // No device in the script, so no source opens.
    auto nothing = with_devices({});
    const auto empty = nothing(settings(true, false), 1.0f, none);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_FALSE(empty->wav_path);
    EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace nurvo::audio
