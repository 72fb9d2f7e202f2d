// The real program's audio test against a private PulseAudio server, as a user runs it: two
// tones playing pass, silence fails with the system source's problem.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/linux/testing/test_pulse.h"
#include "shell/cli/tests/run_program.h"

namespace nurvo::cli {
namespace {

using namespace std::chrono_literals;
using testing::own_folder;
using testing::ProgramResult;
using testing::run_program;

class AudioProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = media::testing::TestPulse::start();
        ASSERT_TRUE(started) << started.error().message;  // fails, never skips
        suite_pulse = started->release();
        quiet_players = players();
    }
    static void TearDownTestSuite() {
        delete suite_pulse;
        suite_pulse = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(suite_pulse, nullptr);
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::filesystem::path data_dir() const { return data_.path() / NURVO_PRODUCT_FOLDER; }

    // Writes the program's config.toml: both sources at half volume, so the two tones add up
    // below the limiter.
    void write_config() const {
        std::filesystem::create_directories(data_dir());
        std::ofstream(data_dir() / "config.toml") << "[audio]\n"
                                                     "system_audio = true\n"
                                                     "microphone = true\n"
                                                     "system_volume = 50\n"
                                                     "microphone_volume = 50\n";
    }

    // The streams playing now; the server's own silent streams are there from the start.
    static int players() {
        return std::stoi("0" + suite_pulse->run("pactl list short sink-inputs | wc -l").output);
    }

    // Plays a tone into each sink; the players once the server plays both, none when it does
    // not.
    static std::vector<nurvo::testing::ChildProcess> play_tones(double seconds) {
        const int before = players();
        const auto output_tone = suite_pulse->make_tone(440, -6.02, seconds, 2);
        const auto microphone_tone = suite_pulse->make_tone(1000, -6.02, seconds, 1);
        auto output_player = suite_pulse->play("test_out", output_tone);
        auto microphone_player = suite_pulse->play("test_mic_feed", microphone_tone);
        if (!output_player || !microphone_player) {
            return {};
        }
        std::vector<nurvo::testing::ChildProcess> playing;
        playing.push_back(std::move(*output_player));
        playing.push_back(std::move(*microphone_player));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (players() < before + 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(10ms);
        }
        return playing;
    }

    // Checks the JSON report with Python's json module: `expect` is "pass" or "silent".
    void check_report(const std::string& json, const std::string& expect) const {
        const auto file = data_.path() / "report.json";
        std::ofstream(file) << json;
        const auto checked = nurvo::testing::run_python(
            nurvo::testing::source_dir() / "shell/cli/tests/check_audio_report.py",
            {file.string(), expect, (data_dir() / "audio-test.wav").string()});
        ASSERT_TRUE(checked) << "python3 cannot run here";
        EXPECT_EQ(checked->exit_code, 0) << checked->output;
        std::cout << checked->output;
    }

    static media::testing::TestPulse* suite_pulse;
    static int quiet_players;
    nurvo::testing::TempDir data_;
};

media::testing::TestPulse* AudioProgram::suite_pulse = nullptr;
int AudioProgram::quiet_players = 0;

std::filesystem::path program() {
    return own_folder() / NURVO_PROGRAM_FROM_TEST;
}

TEST_F(AudioProgram, NothingPlayingFailsAndNamesTheSilentSystemAudio) {
    write_config();
    ASSERT_EQ(players(), quiet_players);  // nothing plays into either sink
    const ProgramResult result = run_program(program(), {"audio-test", "1", "--json"}, 30s);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    check_report(result.out, "silent");
}

TEST_F(AudioProgram, BothTonesPlayingPassWithTheirLevelsInTheJsonReport) {
    write_config();
    const auto players = play_tones(8.0);  // they outlast the measurement by far
    ASSERT_FALSE(players.empty());
    const ProgramResult result = run_program(program(), {"audio-test", "2", "--json"}, 30s);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    check_report(result.out, "pass");
    // The WAV file holds both tones (loosely: a busy machine may starve a player a moment).
    const auto wav = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/audio/tests/check_audio_test_wav.py",
        {(data_dir() / "audio-test.wav").string(), "440:-12.04:6", "1000:-12.04:6", "700<-50"});
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->exit_code, 0) << wav->output;
}

}  // namespace
}  // namespace nurvo::cli
