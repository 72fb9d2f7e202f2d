// The compact export end to end on Linux: libav decoding, libx264 and AAC encoding, checked with
// ffprobe and ffmpeg on sources made here with ffmpeg.
#include <gtest/gtest.h>

#include <cmath>

#include "core/testing/temp_dir.h"
#include "export/run.h"
#include "mux/testing/tools.h"

namespace nurvo::exporter {
namespace {

using mux_testing::run_tool;
using mux_testing::shell_quoted;

std::string q(const std::filesystem::path& path) {
    return shell_quoted(path.string());
}

class Reencode : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!mux_testing::media_tools_available()) {
            GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
        }
    }
    // A 4 s, 640x360, 60 fps source at a high bitrate, with or without a sine tone.
    std::filesystem::path make_source(bool audio) {
        const std::filesystem::path path = dir_ / (audio ? "with_audio.mp4" : "silent.mp4");
        std::string command =
            "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=640x360:rate=60 ";
        if (audio) {
            command += "-f lavfi -i sine=frequency=440:sample_rate=48000 -c:a aac -b:a 128k ";
        }
        command += "-t 4 -c:v libx264 -preset ultrafast -b:v 8M -g 60 -pix_fmt yuv420p " + q(path);
        auto made = run_tool(command);
        EXPECT_TRUE(made && made->exit_code == 0);
        return path;
    }
    Result<Outcome> export_compact(const std::filesystem::path& source, std::uint64_t max_bytes) {
        const Job job{source.string(), output_.string(),    0,
                      std::nullopt,    ExportMode::compact, max_bytes};
        progress_.clear();
        return run(
            job, [this](float p) { progress_.push_back(p); }, pause_);
    }
    std::string probe(const std::string& entries) {
        auto run = run_tool("ffprobe -v error " + entries + " -of csv=p=0 " + q(output_));
        return run ? run->output : "";
    }
    nurvo::testing::TempDir dir_;
    std::filesystem::path output_ = dir_ / "out.mp4";
    std::vector<float> progress_;
    PauseState pause_;
};

TEST_F(Reencode, AHighBitrateRangeIsEncodedToFitItsLimit) {
    const std::filesystem::path source = make_source(true);
    Result<Outcome> outcome = export_compact(source, 500'000);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->reencoded);
    EXPECT_EQ(outcome->detail, "640\u00d7360 \u00b7 30 fps");
    EXPECT_EQ(outcome->bytes, std::filesystem::file_size(output_));
    EXPECT_LE(outcome->bytes, 500'000u);
    EXPECT_EQ(progress_.back(), 1.0F);

    EXPECT_EQ(
        probe(
            "-select_streams v -show_entries stream=codec_name,profile,width,height,r_frame_rate"),
        "h264,Main,640,360,30/1\n");
    EXPECT_EQ(
        probe("-select_streams a -show_entries stream=codec_name,profile,sample_rate,channels"),
        "aac,LC,48000,1\n");
    const double duration = std::stod(probe("-select_streams v -show_entries stream=duration"));
    EXPECT_NEAR(duration, 4.0, 1.0 / 30 + 1e-6);
    auto decode =
        run_tool("ffmpeg -v error -xerror -nostdin -i " + q(output_) + " -map 0 -f null - 2>&1");
    ASSERT_TRUE(decode);
    EXPECT_EQ(decode->exit_code, 0);
    EXPECT_EQ(decode->output, "");
}

TEST_F(Reencode, ASourceWithoutAudioGivesNoAudioStream) {
    const std::filesystem::path source = make_source(false);
    Result<Outcome> outcome = export_compact(source, 500'000);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->reencoded);
    EXPECT_EQ(probe("-show_entries stream=codec_type"), "video\n");
}

TEST_F(Reencode, ACopyThatFitsIsNotEncoded) {
    const std::filesystem::path source = make_source(true);
    Result<Outcome> outcome = export_compact(source, 20'000'000);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_FALSE(outcome->reencoded);
    EXPECT_EQ(outcome->detail, std::nullopt);
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_.back(), 1.0F);
    EXPECT_LE(progress_[progress_.size() - 2], 0.1F);
}

}  // namespace
}  // namespace nurvo::exporter
