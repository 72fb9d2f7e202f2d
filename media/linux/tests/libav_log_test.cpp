// libav's messages, and libx264's through it, reach the program's log and not standard error.
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "media/linux/libav_log.h"
#include "media/linux/video/nv12_frame.h"
#include "media/linux/video/x264_encoder.h"

namespace nurvo::media {
namespace {

using testing::CapturedLog;
using testing::CapturedRecord;

// Keeps only records logged under libav's target, leaving out the program's own.
std::vector<CapturedRecord> libav_records(const CapturedLog& log) {
    std::vector<CapturedRecord> found;
    for (const CapturedRecord& record : log.records()) {
        if (record.target == libav_log_target) {
            found.push_back(record);
        }
    }
    return found;
}

// Opens a libx264 encoder (which reports its CPU features and profile), encodes a second of
// small grey frames and closes it (which reports its statistics). What reached standard error.
std::string encode_and_close() {
    gpu::EncoderPlan plan;
    plan.preset = "balanced";
    plan.bitrate_kbps = 1000;
    plan.max_bitrate_kbps = 2000;
    plan.fps = 30;
    plan.gop_frames = 30;
    const video::Size size{160, 120};
    ::testing::internal::CaptureStderr();
    {
        // Kept inside the block so the encoder is closed, and prints its statistics, before
        // standard error stops being captured.
        auto encoder = make_x264_encoder(plan, size);
        EXPECT_TRUE(encoder) << encoder.error().message;
        auto frame = Nv12Frame::make(size);
        EXPECT_TRUE(frame);
        if (encoder && frame) {
            const std::shared_ptr<FrameTexture> texture = *frame;
            for (int i = 0; i < 30; ++i) {
                // The same grey frame is fed thirty times; after each feed, all ready output is
                // taken.
                EXPECT_TRUE(encoder->encoder->feed(texture, i * 333'333LL, 333'333));
                while (*encoder->encoder->next_event() == video::EncoderEvent::have_output) {
                    EXPECT_TRUE(encoder->encoder->take_output());
                }
            }
        }
    }
    return ::testing::internal::GetCapturedStderr();
}

TEST(LibavLog, Libx264MessagesAreDebugLinesOfTheLogAndNeverReachStandardError) {
    // Routing first sends libav's messages to the log rather than standard error.
    route_libav_log();
    CapturedLog& log = CapturedLog::fresh();
    EXPECT_EQ(encode_and_close(), "");
    const std::vector<CapturedRecord> lines = libav_records(log);
    bool statistics = false;
    for (const CapturedRecord& line : lines) {
        // x264's per-frame lines are libav debug messages: trace.
        EXPECT_TRUE(line.level == log::Level::debug || line.level == log::Level::trace)
            << line.message;
        EXPECT_TRUE(line.message.starts_with("[libx264 @ ")) << line.message;
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
        // x264's closing statistics contain "frame I:" and arrive at debug level.
        statistics = statistics || (line.level == log::Level::debug &&
                                    line.message.find("frame I:") != std::string::npos);
    }
    EXPECT_TRUE(statistics) << "the closing statistics were not logged";

    // At the program's usual level (info) they are dropped: neither the log nor the terminal.
    CapturedLog::fresh();
    CapturedLog::set_level(log::LevelFilter::info);
    EXPECT_EQ(encode_and_close(), "");
    EXPECT_TRUE(libav_records(log).empty());
}

TEST(LibavLog, LibavLevelsMapOntoDebugAndTraceAndTracingIsDropped) {
    route_libav_log();
    struct Case {
        int av_level;
        bool kept;
        log::Level level;
    };
    // Panic to info map to debug, verbose and debug to trace, and libav's trace level is not
    // logged at all.
    const Case cases[] = {
        {AV_LOG_PANIC, true, log::Level::debug},   {AV_LOG_ERROR, true, log::Level::debug},
        {AV_LOG_WARNING, true, log::Level::debug}, {AV_LOG_INFO, true, log::Level::debug},
        {AV_LOG_VERBOSE, true, log::Level::trace}, {AV_LOG_DEBUG, true, log::Level::trace},
        {AV_LOG_TRACE, false, log::Level::trace},
    };
    for (const Case& c : cases) {
        CapturedLog& log = CapturedLog::fresh();
        ::testing::internal::CaptureStderr();
        // libav messages end in a newline, which the expected message below shows is stripped.
        av_log(nullptr, c.av_level, "level %d says %s\n", c.av_level, "hello");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.av_level;
        const std::vector<CapturedRecord> lines = libav_records(log);
        // Exactly one record for a kept level, none for a dropped one.
        ASSERT_EQ(lines.size(), c.kept ? 1U : 0U) << c.av_level;
        if (c.kept) {
            EXPECT_EQ(lines[0].level, c.level) << c.av_level;
            EXPECT_EQ(lines[0].message, "level " + std::to_string(c.av_level) + " says hello");
        }
    }
}

}  // namespace
}  // namespace nurvo::media
