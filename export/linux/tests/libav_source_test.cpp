// The Linux decoded source, whose stages decode and convert ahead of its reader: they wait for
// the reader when a few items are ready, and hand over every frame in order, checked against
// ffmpeg's own decode and bicubic scaling of the same file to NV12.
#include "export/linux/libav_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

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

// A source of `source_width`x`source_height` read at `width`x`height`: scaled (bicubic) when
// they differ, over the scaler's slice threads. 160 is not a multiple of the source's 64-byte
// row alignment: frames come padded.
struct SourceCase {
    const char* name;
    std::size_t source_width;
    std::size_t source_height;
    std::size_t width;
    std::size_t height;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.name;
}

class LibavSourceFrames : public ::testing::TestWithParam<SourceCase> {};

TEST_P(LibavSourceFrames, DecodeAheadOnlyAFewItemsAndHandOverEveryFrameInOrder) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    const SourceCase& c = GetParam();
    nurvo::testing::TempDir dir;
    const std::filesystem::path source_path = dir / "source.mp4";
    const std::filesystem::path reference_path = dir / "reference.nv12";
    // ffmpeg's own decode and scale of the same file, one picture at a time (no threads: the
    // reference must not depend on how the work is split).
    auto made =
        run_tool(fmt::format("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size={}x{}:rate=60 "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -c:v libx264 "
                             "-preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac {} && "
                             "ffmpeg -v error -nostdin -threads 1 -filter_threads 1 -i {} -map 0:v "
                             "-vf scale={}:{}:flags=bicubic,format=nv12 -f rawvideo {}",
                             c.source_width, c.source_height, shell_quoted(source_path.string()),
                             shell_quoted(source_path.string()), c.width, c.height,
                             shell_quoted(reference_path.string())));
    ASSERT_TRUE(made && made->exit_code == 0);
    const std::string reference = nurvo::testing::read_file(reference_path);
    const std::size_t width = c.width;
    const std::size_t height = c.height;
    const std::size_t frame_size = width * height * 3 / 2;
    ASSERT_EQ(reference.size(), 600 * frame_size);

    Result<::nurvo::os::ReadableFile> file = ::nurvo::os::ReadableFile::open_regular(source_path);
    ASSERT_TRUE(file) << file.error().message;
    std::unique_ptr<DecodedSource> source = make_libav_source();
    Result<DecodedFormat> format =
        source->open(SourceClip{source_path, *file}, static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height));
    ASSERT_TRUE(format) << format.error().message;
    ASSERT_TRUE(format->audio);
    ASSERT_TRUE(source->seek(0));
    Result<SourceRead> first = source->read();
    ASSERT_TRUE(first) << first.error().message;

    // Not read, both stages soon sleep and stay asleep, far from the file's end (decoding all
    // 10 s here takes a fraction of a second).
    for (const char* stage : {"nurvo-decode", "nurvo-convert"}) {
        std::optional<ThreadSample> before;
        bool settled = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!settled && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::optional<ThreadSample> now = sample_thread(stage);
            ASSERT_TRUE(now) << stage << " ran to the end of the file";
            settled = before && now->state == 'S' && now->ticks == before->ticks;
            before = now;
        }
        EXPECT_TRUE(settled) << stage << " did not wait for its reader";
    }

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

INSTANTIATE_TEST_SUITE_P(Sizes, LibavSourceFrames,
                         ::testing::Values(SourceCase{"same_size", 160, 90, 160, 90},
                                           SourceCase{"scaled_down", 640, 360, 320, 180},
                                           SourceCase{"scaled_up", 160, 90, 320, 180}),
                         [](const ::testing::TestParamInfo<SourceCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace nurvo::exporter
