// The Linux decoded source, whose thread decodes ahead of its reader: it waits for the reader
// when a few items are ready, and hands over every frame in order, checked against ffmpeg's own
// decode of the same file to NV12.
#include "export/linux/libav_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/testing/temp_dir.h"
#include "mux/testing/tools.h"

namespace nurvo::exporter {
namespace {

using mux_testing::run_tool;
using mux_testing::shell_quoted;

// The state letter and CPU ticks of this process's thread called `name`, or none.
struct ThreadSample {
    char state = '?';
    long ticks = 0;
};
std::optional<ThreadSample> sample_thread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        std::getline(comm, found);
        if (found != name) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After "pid (comm) ": state, then fields 4 to 13, then utime and stime.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        ThreadSample sample;
        std::string skipped;
        rest >> sample.state;
        for (int field = 4; field <= 13; ++field) {
            rest >> skipped;
        }
        long user = 0;
        long system = 0;
        rest >> user >> system;
        sample.ticks = user + system;
        return sample;
    }
    return std::nullopt;
}

TEST(LibavSource, DecodesAheadOnlyAFewItemsAndHandsOverEveryFrameInOrder) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    nurvo::testing::TempDir dir;
    const std::filesystem::path source_path = dir / "source.mp4";
    const std::filesystem::path reference_path = dir / "reference.nv12";
    // 160 is not a multiple of the source's 64-byte row alignment: frames come padded.
    auto made = run_tool(
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=160x90:rate=60 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -c:v libx264 "
        "-preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac " +
        shell_quoted(source_path.string()) + " && ffmpeg -v error -nostdin -i " +
        shell_quoted(source_path.string()) + " -map 0:v -f rawvideo -pix_fmt nv12 " +
        shell_quoted(reference_path.string()));
    ASSERT_TRUE(made && made->exit_code == 0);
    const std::string reference = nurvo::testing::read_file(reference_path);
    constexpr std::size_t width = 160;
    constexpr std::size_t height = 90;
    constexpr std::size_t frame_size = width * height * 3 / 2;
    ASSERT_EQ(reference.size(), 600 * frame_size);

    std::unique_ptr<DecodedSource> source = make_libav_source();
    Result<DecodedFormat> format = source->open(source_path, width, height);
    ASSERT_TRUE(format) << format.error().message;
    ASSERT_TRUE(format->audio);
    ASSERT_TRUE(source->seek(0));
    Result<SourceRead> first = source->read();
    ASSERT_TRUE(first) << first.error().message;

    // Not read, the decoding thread soon sleeps and stays asleep, far from the file's end
    // (decoding all 10 s here takes a fraction of a second).
    std::optional<ThreadSample> before;
    bool settled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::optional<ThreadSample> now = sample_thread("nurvo-decode");
        ASSERT_TRUE(now) << "the decoding thread ran to the end of the file";
        settled = before && now->state == 'S' && now->ticks == before->ticks;
        before = now;
    }
    EXPECT_TRUE(settled) << "the decoding thread did not wait for its reader";

    std::size_t frames = 0;
    std::int64_t last_time = -1;
    int ends = 0;
    for (Result<SourceRead> read = std::move(first); ends < 2; read = source->read()) {
        ASSERT_TRUE(read) << read.error().message;
        if (std::holds_alternative<StreamEnded>(*read)) {
            ++ends;
        }
        const auto* frame = std::get_if<DecodedFrame>(&*read);
        if (frame == nullptr) {
            continue;
        }
        ASSERT_LT(frames, 600u);
        EXPECT_GT(frame->time, last_time);
        last_time = frame->time;
        ASSERT_GE(frame->stride, width);
        ASSERT_GE(frame->bytes.size(),
                  frame->stride * (frame->plane_rows + height / 2 - 1) + width);
        const char* expected = reference.data() + frames * frame_size;
        bool same = true;
        for (std::size_t row = 0; row < height; ++row) {
            same = same && std::memcmp(frame->bytes.data() + row * frame->stride,
                                       expected + row * width, width) == 0;
        }
        for (std::size_t row = 0; row < height / 2; ++row) {
            same =
                same && std::memcmp(frame->bytes.data() + (frame->plane_rows + row) * frame->stride,
                                    expected + (height + row) * width, width) == 0;
        }
        EXPECT_TRUE(same) << "frame " << frames;
        ++frames;
    }
    EXPECT_EQ(frames, 600u);
}

}  // namespace
}  // namespace nurvo::exporter
