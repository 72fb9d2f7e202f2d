// nurvo-capture's command line.
#include <gtest/gtest.h>

#include "media/linux/tools/capture_tool.h"

namespace nurvo::media {
namespace {

TEST(CaptureArguments, ReadsEveryOptionAndRefusesBadOnes) {
    // Every option that takes a value, the --global-header flag and one positional output; the
    // window id is given in hexadecimal as 0x1A00005.
    const auto all = parse_capture_arguments({"--window",
                                              "0x1A00005",
                                              "--seconds",
                                              "2.5",
                                              "--resolution",
                                              "720p",
                                              "--fps",
                                              "60",
                                              "--bitrate-kbps",
                                              "6000",
                                              "--max-bitrate-kbps",
                                              "9000",
                                              "--keyframe-secs",
                                              "2",
                                              "--b-frames",
                                              "2",
                                              "--global-header",
                                              "--stats-seconds",
                                              "10",
                                              "--backend",
                                              "dxgi",
                                              "out.mp4"});
    ASSERT_TRUE(all) << all.error().message;
    // The window target must carry the id read from the hexadecimal text, wrapped as a Window
    // alternative of CaptureTarget.
    EXPECT_EQ(all->target,
              (video::CaptureTarget{video::CaptureTarget::Window{WindowHandle{0x1A00005}}}));
    EXPECT_DOUBLE_EQ(all->seconds, 2.5);
    EXPECT_EQ(all->resolution, config::Resolution::r720p);
    EXPECT_EQ(all->fps, 60u);
    EXPECT_EQ(all->bitrate_kbps, 6000u);
    EXPECT_EQ(all->max_bitrate_kbps, 9000u);
    EXPECT_EQ(all->keyframe_secs, 2u);
    // b_frames is optional, so the given 2 must come back as a set value rather than only as a
    // number.
    EXPECT_EQ(all->b_frames, std::optional<std::uint8_t>(2));
    EXPECT_TRUE(all->global_header);
    EXPECT_EQ(all->stats_seconds, 10u);
    EXPECT_EQ(all->backend, config::CaptureBackend::dxgi);
    EXPECT_EQ(all->output, "out.mp4");

    // --monitor takes a name instead of an id and gives a Monitor target; the other options keep
    // their defaults.
    const auto monitor = parse_capture_arguments({"--monitor", "screen", "o.mp4"});
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->target, (video::CaptureTarget{video::CaptureTarget::Monitor{"screen"}}));

    // Each list must be refused on its own: a missing or doubled output, values that do not parse
    // or name no known choice, an unknown option, and an option at the end with nothing after it.
    const std::vector<std::vector<std::string>> bad = {
        {},                               // no output
        {"a.mp4", "b.mp4"},               // two outputs
        {"--fps", "fast", "o.mp4"},       // not a number
        {"--seconds", "0", "o.mp4"},      // nothing to record
        {"--resolution", "4k", "o.mp4"},  // no such resolution
        {"--backend", "gdi", "o.mp4"},    // no such backend
        {"--window", "0xZZ", "o.mp4"},    // not an id
        {"--colour", "red", "o.mp4"},     // no such option
        {"o.mp4", "--fps"},               // a value missing
    };
    for (const auto& arguments : bad) {
        // PrintToString puts the refused list into the failure message, so the failing case can be
        // told apart.
        EXPECT_FALSE(parse_capture_arguments(arguments)) << ::testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace nurvo::media
