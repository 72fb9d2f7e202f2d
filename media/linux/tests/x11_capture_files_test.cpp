// Files recorded from a private X screen showing the moving pattern, checked with ffprobe and
// ffmpeg: 720p30 and 1080p60, with and without B-frames, with parameter sets in-band and in the
// codec's header.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/linux/tests/x11_capture_support.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
namespace {

using namespace x11_capture_testing;

struct FileCase {
    int width;
    int height;
    config::Resolution resolution;
    std::uint32_t fps;
    std::uint8_t b_frames;
    bool global_header;
    bool high_profile;  // veryfast; ultrafast signals Constrained Baseline
};

std::string case_name(const ::testing::TestParamInfo<FileCase>& info) {
    const FileCase& c = info.param;
    return fmt::format("{}p{}_B{}_{}", c.height, c.fps, c.b_frames,
                       c.global_header ? "GlobalHeader" : "InBand");
}

class CaptureFile : public ::testing::TestWithParam<FileCase> {};

// Presentation times (90 kHz) on the frame grid from the first frame shown: each on a slot (a
// little off from rounding), no two on one slot, and every slot before `slots_asked`.
void expect_each_frame_on_its_own_slot_within(const std::vector<mux_testing::ProbedPacket>& packets,
                                              std::uint32_t fps, std::int64_t slots_asked) {
    const double slot_ticks = 90'000.0 / fps;
    std::int64_t first = packets.front().pts;
    for (const mux_testing::ProbedPacket& packet : packets) {
        first = std::min(first, packet.pts);
    }
    std::set<std::int64_t> taken;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const double slots = static_cast<double>(packets[i].pts - first) / slot_ticks;
        const auto slot = static_cast<std::int64_t>(std::llround(slots));
        EXPECT_NEAR(slots, static_cast<double>(slot), 0.1) << "packet " << i << " is off the grid";
        EXPECT_TRUE(taken.insert(slot).second) << "packet " << i << " shares slot " << slot;
        EXPECT_LT(slot, slots_asked) << "packet " << i << " is past the length asked for";
    }
}

TEST_P(CaptureFile, IsCleanH264OfTheRightShapeAndColours) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    }
    const FileCase& c = GetParam();
    auto server = testing::XvfbServer::start({c.width, c.height, 24, {}, std::nullopt});
    ASSERT_TRUE(server) << server.error().message;
    PatternWindow pattern = start_pattern(
        (*server)->display(), {"--size", fmt::format("{}x{}", c.width, c.height), "--rate", "30"});
    ASSERT_NE(pattern.id, 0u);

    const nurvo::testing::TempDir folder;
    CaptureToolOptions options;
    options.seconds = 5;
    options.resolution = c.resolution;
    options.fps = c.fps;
    options.b_frames = c.b_frames;
    options.global_header = c.global_header;
    options.output = folder / "capture.mp4";
    std::ostringstream printed;
    CaptureToolOutcome outcome;
    {
        const DisplayVariable display((*server)->display());
        outcome = capture_to_mp4(options, printed);
    }
    ASSERT_EQ(outcome.exit_code, 0) << printed.str();
    EXPECT_NE(outcome.description.find(fmt::format("{}\u00D7{} \u2192 {}\u00D7{} @ {} fps", c.width,
                                                   c.height, c.width, c.height, c.fps)),
              std::string::npos)
        << outcome.description;

    mux_testing::expect_clean(options.output);
    const std::string fields = stream_fields(options.output,
                                             "codec_name,profile,width,height,pix_fmt,color_range,"
                                             "color_space,color_primaries,color_transfer");
    for (const std::string& expected :
         {std::string("codec_name=h264"), fmt::format("width={}", c.width),
          fmt::format("height={}", c.height), std::string("pix_fmt=yuv420p"),
          std::string("color_range=tv"), std::string("color_space=bt709"),
          std::string("color_primaries=bt709"), std::string("color_transfer=bt709")}) {
        EXPECT_NE(fields.find(expected + "\n"), std::string::npos) << expected << " in\n" << fields;
    }
    if (c.high_profile) {
        EXPECT_NE(fields.find("profile=High\n"), std::string::npos) << fields;
    }

    const auto packets = mux_testing::probe_packets(options.output)[0];
    // A starved machine leaves slots out (the frame grid moves on with the clock), so the file
    // is judged by what the capture delivered: every packet that came is in the file, each
    // frame on a slot of its own, none past the length asked for.
    ASSERT_GE(packets.size(), 1u);
    EXPECT_EQ(packets.size(), outcome.packets) << "a packet that came is missing from the file";
    const auto slots_asked = static_cast<std::int64_t>(options.seconds * c.fps);
    if (packets.size() < static_cast<std::size_t>(slots_asked)) {
        std::cout << fmt::format(
            "note: the machine delivered {} of the {} frames asked for ({} slots left out while "
            "the machine was behind); checking the frames it delivered\n",
            packets.size(), slots_asked, static_cast<std::size_t>(slots_asked) - packets.size());
    }
    expect_each_frame_on_its_own_slot_within(packets, c.fps, slots_asked);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].key, i % c.fps == 0) << "packet " << i;  // GOP = fps (1 s)
        EXPECT_LE(packets[i].dts, packets[i].pts) << "packet " << i;
        if (i > 0) {
            EXPECT_GT(packets[i].dts, packets[i - 1].dts) << "packet " << i;
        }
    }
    const double seconds = duration_seconds(options.output);
    EXPECT_NEAR(seconds, 5.0, 0.5);
    EXPECT_LE(seconds, 5.0 + 0.5 / c.fps) << "no frame past the length asked for";

    // The middle of each colour bar, a little below the top, in a picture from the middle.
    const std::vector<std::uint8_t> rgb =
        decoded_rgb(options.output, static_cast<int>(packets.size() / 2), c.width, c.height);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    const int y = c.height / 4;
    for (std::size_t bar = 0; bar < bar_rgb.size(); ++bar) {
        const int x = static_cast<int>((2 * bar + 1) * static_cast<std::size_t>(c.width) / 18);
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * c.width + x) * 3];
        for (int channel = 0; channel < 3; ++channel) {
            const int wanted = static_cast<int>((bar_rgb[bar] >> (16 - 8 * channel)) & 0xFF);
            EXPECT_NEAR(p[channel], wanted, 8) << "bar " << bar << " channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    X11Screen, CaptureFile,
    ::testing::Values(FileCase{1280, 720, config::Resolution::r720p, 30, 0, false, true},
                      FileCase{1280, 720, config::Resolution::r720p, 30, 0, true, true},
                      FileCase{1280, 720, config::Resolution::r720p, 30, 2, false, true},
                      FileCase{1280, 720, config::Resolution::r720p, 30, 2, true, true},
                      FileCase{1920, 1080, config::Resolution::r1080p, 60, 0, false, false},
                      FileCase{1920, 1080, config::Resolution::r1080p, 60, 0, true, false},
                      FileCase{1920, 1080, config::Resolution::r1080p, 60, 2, false, false},
                      FileCase{1920, 1080, config::Resolution::r1080p, 60, 2, true, false}),
    case_name);

}  // namespace
}  // namespace nurvo::media
