/*
 * Tests the level report built from a real mix::Mixer: decibel text, the one-line summary per
 * source and for the mix, and the warnings and information lines about microphone silence and bad
 * timestamps. Each test fills the mixer through push_constant and then calls log_levels. That call
 * reads the per-period window meters and clears them, while the run meters keep accumulating. The
 * silence and timestamp tests depend on state carried across successive log_levels calls on one
 * mixer, so the order of those calls matters.
 */
#include "media/audio/level_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "media/audio/log_target.h"
#include "media/audio/testing/expected_sound_texts.h"
#include "media/audio/tests/pcm_bytes.h"

namespace nurvo::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two channels of 32-bit float at 48 kHz, eight bytes per frame.
const pcm::SourceFormat float_stereo_48k{2, 8, 48000, 32, true};

// 960 floats are 480 stereo frames, which is 10 ms at 48 kHz. By default the timestamp is marked
// unusable, so the mixer places the packet by arrival.
void push_constant(mix::Mixer& mixer, std::size_t input, float value, bool usable_stamp = false,
                   std::int64_t stamp = 0) {
    const auto bytes = testing::float_bytes(std::vector<float>(960, value));
    mixer.push(input, mix::CapturedPacket{usable_stamp, stamp, bytes, 480, false});
}

// 20·log10(0.5) ≈ -6.02 prints as -6.0. A peak of 1e-6 (-120 dB) counts as silence, while 2e-6
// (-114 dB) does not, so the silence cutoff lies between them.
TEST(LevelText, DecibelRules) {
    EXPECT_EQ(level_text(peak_dbfs(0.5f)), "-6.0 dBFS");
    EXPECT_EQ(level_text(peak_dbfs(1e-6f)), "-inf dBFS (silence)");
    EXPECT_EQ(level_text(peak_dbfs(2e-6f)), "-114.0 dBFS");
    EXPECT_EQ(level_text(peak_dbfs(0.0f)), "-inf dBFS (silence)");
    EXPECT_EQ(level_text(rms_dbfs(mix::LevelMeter{})), "-inf dBFS (silence)");
    // The meter holds a sum of squares of 0.5 over 2 samples: the mean square is 0.25 and the RMS
    // is 0.5, giving -6.0 dBFS.
    EXPECT_EQ(level_text(rms_dbfs(mix::LevelMeter{0.5, 2, 0.5f})), "-6.0 dBFS");
    // Values just above -120 dB are printed with one decimal rather than reported as silence.
    EXPECT_EQ(level_text(-119.94), "-119.9 dBFS");
}

TEST(LogLevels, SummaryLinesAndResetWindows) {
    mix::Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    mixer.add_input(float_stereo_48k, 0.5f, SourceKind::microphone);
    push_constant(mixer, 0, 0.5f);
    push_constant(mixer, 1, 0.25f);
    std::vector<float> out;
    mixer.mix(out);
    const auto report = log_levels(mixer);
    EXPECT_EQ(report.summary,
              "system audio peak -6.0 dBFS rms -6.0 dBFS (gain 100%) · microphone peak -12.0 dBFS "
              "rms -12.1 dBFS (gain 50%) · mix peak -4.1 dBFS rms -4.1 dBFS");
    EXPECT_THAT(report.warnings, IsEmpty());
    // log_levels cleared the window meters of the inputs and of the mix, but the run meter still
    // holds all 960 mixed samples.
    EXPECT_EQ(mixer.inputs()[0].window_meter.sample_count, 0u);
    EXPECT_EQ(mixer.window_meter().sample_count, 0u);
    EXPECT_EQ(mixer.run_meter().sample_count, 960u);
}

TEST(LogLevels, MicrophoneSilenceIsWarnedRecoveredAndWarnedAgain) {
    mix::Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::microphone);
    // Builds the expected warning from the shared prefix, audio_test_command and a closing
    // backtick, so the wording is kept in one place.
    const std::string silence_warning =
        testing::expected_silent_microphone_start + std::string(audio_test_command) + "`";

    // One reporting window: the microphone constant pushed in it, and the exact lines its
    // log_levels call must return.
    struct Period {
        float microphone;  // none pushed when negative
        std::vector<std::string> warnings;
        std::vector<std::string> information;
    };
    const std::vector<Period> periods = {
        {-1.0f, {}, {}},  // no samples counted: no judgement
        {0.0f, {silence_warning}, {}},
        {0.0f, {}, {}},  // still silent: warned once
        {0.1f, {}, {"microphone signal detected again"}},
        {0.1f, {}, {}},
        {0.0f, {}, {}},  // its first frame still interpolates from the last sound
        {0.0f, {silence_warning}, {}},
    };
    for (std::size_t i = 0; i < periods.size(); ++i) {
        push_constant(mixer, 0, 0.0f);  // a silent system source never warns
        if (periods[i].microphone >= 0.0f) {
            push_constant(mixer, 1, periods[i].microphone);
        }
        const auto report = log_levels(mixer);
        EXPECT_EQ(report.warnings, periods[i].warnings) << "period " << i;
        EXPECT_EQ(report.information, periods[i].information) << "period " << i;
    }
}

// The stamp is marked usable but is 60 s off the timeline, so each packet is placed by arrival and
// counted.
TEST(LogLevels, BadTimestampsAreWarnedOncePerInput) {
    mix::Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::microphone);
    for (int i = 0; i < 3; ++i) {
        push_constant(mixer, 0, 0.1f, true, 60'000'000);
    }
    EXPECT_THAT(log_levels(mixer).warnings,
                ElementsAre("microphone: 3 packet(s) with unusable timestamps, placed by arrival "
                            "time instead"));
    // Reporting resets the count to 0.
    EXPECT_EQ(mixer.inputs()[0].bad_timestamp_count, 0u);
    push_constant(mixer, 0, 0.1f, true, 60'000'000);
    // A fresh bad packet after the warning adds no second warning for this input.
    EXPECT_THAT(log_levels(mixer).warnings, IsEmpty());
}

}  // namespace
}  // namespace nurvo::audio
