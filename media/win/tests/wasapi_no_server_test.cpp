// WASAPI under Wine with no sound server (PULSE_SERVER names a socket that does not exist):
// Wine then has no audio endpoint at all, and every source fails to open.
#include <windows.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/win/testing/wine_audio.h"
#include "media/win/windows_platform.h"

namespace nurvo::media {
namespace {

using nurvo::testing::TempDir;

// Wine's text for the code differs from Windows': only the shape is checked.
const std::string not_found = ": .+ \\(0x80070490\\) \\(0x80070490\\)";
// Full patterns for each source's open failure. The microphone's parentheses are escaped so that
// they match literally.
const std::string system_failure = "default output device" + not_found;
const std::string microphone_failure = "no microphone \\(default recording device\\)" + not_found;

// Matches the whole text, compiling the pattern on every call.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Both sources go into a single mixed track.
config::AudioConfig sources(bool system_audio, bool microphone) {
    config::AudioConfig audio;
    audio.system_audio = system_audio;
    audio.microphone = microphone;
    audio.separate_tracks = false;
    return audio;
}

// With no endpoint, the device list is empty.
TEST(WasapiWithoutServer, ListsNoRecordingDevice) {
    EXPECT_TRUE(WindowsPlatform().audio_devices().empty());
}

TEST(WasapiWithoutServer, EachTrackFailsToStartWithItsSourcesFailure) {
    const struct {
        config::AudioConfig audio;
        std::string error;
        std::vector<std::string> notices;
    } rows[] = {
        {sources(true, false),
         system_failure,
         {"audio track 0: system audio unavailable: " + system_failure}},
        {sources(false, true),
         microphone_failure,
         {"audio track 0: microphone unavailable: " + microphone_failure}},
        // A mixed track tells of both and fails with the first.
        {sources(true, true),
         system_failure,
         {"audio track 0: system audio unavailable: " + system_failure,
          "audio track 0: microphone unavailable: " + microphone_failure}},
    };
    // Each row uses a fresh platform and must give exactly one track. The start fails with the
    // first source's failure.
    for (const auto& row : rows) {
        auto tracks = WindowsPlatform().create_audio_tracks(row.audio);
        ASSERT_EQ(tracks.size(), 1u);
        auto channel = make_service_channel();
        const auto started = tracks[0]->start(std::move(channel.sender));
        ASSERT_FALSE(started);
        EXPECT_TRUE(matches(started.error().message, row.error)) << started.error().message;
        // One notice is sent per failing source, the system audio before the microphone.
        const auto notices = testing::notice_texts(testing::drain(channel.receiver));
        ASSERT_EQ(notices.size(), row.notices.size());
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_TRUE(matches(notices[i], row.notices[i])) << notices[i];
        }
        // The track is stopped even though its start failed.
        tracks[0]->stop();
    }
}

TEST(WasapiWithoutServer, TheAudioTestReportsBothFailuresAndWritesNoFile) {
    TempDir dir;
    const auto wav = dir.path() / "mix.wav";
    auto report = WindowsPlatform().audio_test(sources(true, true), 1.0f, wav);
    // The audio test itself succeeds and reports each source's failure as a problem.
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->sources.size(), 2u);
    const auto& system = report->sources[0];
    const auto& microphone = report->sources[1];
    EXPECT_EQ(system.kind, audio::SourceKind::system);
    EXPECT_EQ(system.device, "default device");
    ASSERT_EQ(system.problems.size(), 1u);
    EXPECT_TRUE(matches(system.problems[0], "could not open the system audio: " + system_failure))
        << system.problems[0];
    EXPECT_EQ(microphone.kind, audio::SourceKind::microphone);
    ASSERT_EQ(microphone.problems.size(), 1u);
    EXPECT_TRUE(
        matches(microphone.problems[0], "could not open the microphone: " + microphone_failure))
        << microphone.problems[0];
    EXPECT_EQ(report->wav_path, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(wav));
    // 1.0 s was requested, but with no source open the test returns almost at once.
    EXPECT_LT(report->seconds, 0.5f) << "nothing opened: nothing is waited for";
}

}  // namespace
}  // namespace nurvo::media
