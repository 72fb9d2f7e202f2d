// Window capture ("X11 Composite") while the window is covered, resized, unmapped, destroyed
// or managed by a window manager, each run through capture_to_mp4 on a private X server.
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/linux/tests/x11_capture_support.h"
#include "media/video/testing/captured_log.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using namespace x11_capture_testing;

constexpr std::uint32_t cover_rgb = 0xFF8000;  // in neither the bars nor the grey gradient

// What a case's during action receives: the server's display and the target window. xdotool runs
// through the shell with DISPLAY set inline, and its output and any failure are ignored.
struct Scene {
    std::string display;
    PatternWindow* window = nullptr;

    void xdotool(const std::string& arguments) const {
        shell_output(fmt::format("DISPLAY={} xdotool {}", display, arguments));
    }
};

// One window scenario. The screen size sets the Xvfb server; window_manager starts openbox first;
// covered opens a solid cover window above the target; seconds is the capture length; check
// receives the file, the outcome and the captured log after the common checks.
struct WindowCase {
    std::string name;
    int screen_width = 1280;
    int screen_height = 720;
    bool window_manager = false;
    bool covered = false;
    double seconds = 4;
    std::function<void(Scene&)> during;  // run 1.5 s into the capture
    std::function<void(const std::filesystem::path&, const CaptureToolOutcome&,
                       const video::testing::CapturedLog&)>
        check;
};

// The decoded picture of `frame` (a negative index counts from the end).
std::vector<std::uint8_t> picture(const std::filesystem::path& file, int frame, int width,
                                  int height) {
    // A negative frame counts back from the number of packets in the first stream: -10 in a file
    // of 120 packets gives frame 110.
    if (frame < 0) {
        frame += static_cast<int>(mux_testing::probe_packets(file)[0].size());
    }
    return decoded_rgb(file, frame, width, height);
}

// Samples the centre of each of the nine equal bars, at x = left + (2·bar + 1)·bars_width / 18, on
// row y, allowing ±8 per channel. With left 160 and bars_width 960, bar 0 is sampled at x = 160 +
// 53 = 213.
void expect_bars(const std::vector<std::uint8_t>& rgb, int width, int left, int bars_width, int y) {
    ASSERT_FALSE(rgb.empty());
    for (std::size_t bar = 0; bar < bar_rgb.size(); ++bar) {
        const int x =
            left + static_cast<int>((2 * bar + 1) * static_cast<std::size_t>(bars_width) / 18);
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(p[channel], (bar_rgb[bar] >> (16 - 8 * channel)) & 0xFF, 8)
                << "bar " << bar << " channel " << channel;
        }
    }
}

// The "video stats" lines' kept rates and repeat counts.
struct StatsLine {
    double kept = 0;
    int repeated = 0;
};

// Only info lines that start with "video stats" and match both "kept <number>" and "repeated
// <integer>" are kept; any other line is skipped without error.
std::vector<StatsLine> stats_lines(const video::testing::CapturedLog& log) {
    std::vector<StatsLine> found;
    const std::regex pattern(R"(kept ([0-9.]+) .* repeated ([0-9]+) )");
    for (const std::string& line : log.messages(log::Level::info)) {
        std::smatch match;
        if (line.starts_with("video stats") && std::regex_search(line, match, pattern)) {
            found.push_back({std::stod(match[1]), std::stoi(match[2])});
        }
    }
    return found;
}

// xwininfo reports IsViewable only when the window and all its ancestors are mapped, so this is
// false while the window is still being created or is unmapped.
bool viewable(const std::string& display, std::uint32_t window) {
    return shell_output(fmt::format("DISPLAY={} xwininfo -id {}", display, window))
               .find("IsViewable") != std::string::npos;
}

std::vector<WindowCase> cases() {
    return {
        {"covered by a solid window", 1280, 720, false, true, 3, nullptr,
         [](const std::filesystem::path& file, const CaptureToolOutcome&,
            const video::testing::CapturedLog&) {
             // The tenth frame from the end is taken so that the cover window has long been on
             // top. Window capture is expected to show the window's own contents, so not one pixel
             // may match the cover's orange.
             const auto rgb = picture(file, -10, 1280, 720);
             ASSERT_EQ(rgb.size(), 1280u * 720 * 3);
             std::size_t cover = 0;
             for (std::size_t i = 0; i < rgb.size(); i += 3) {
                 // Orange: red high, green in the middle, no blue.
                 cover +=
                     rgb[i] > 0xD7 && std::abs(rgb[i + 1] - 0x80) < 40 && rgb[i + 2] < 40 ? 1 : 0;
             }
             EXPECT_EQ(cover, 0u);
             expect_bars(rgb, 1280, 0, 1280, 180);
         }},
        {"resized at native size", 1280, 720, false, false, 4,
         [](Scene& scene) {
             // The window shrinks to 960×720 while the file stays 1280×720. The check expects the
             // picture centred with a black band (1280 − 960) / 2 = 160 pixels wide on the left,
             // the bars inside the 960 pixels after it, and exactly one size-change log line.
             scene.xdotool(fmt::format("windowsize {} 960 720", scene.window->id));
         },
         [](const std::filesystem::path& file, const CaptureToolOutcome&,
            const video::testing::CapturedLog& log) {
             EXPECT_NE(stream_fields(file, "width,height").find("width=1280\nheight=720\n"),
                       std::string::npos);
             const auto rgb = picture(file, -10, 1280, 720);
             ASSERT_EQ(rgb.size(), 1280u * 720 * 3);
             int brightest = 0;
             for (int y = 0; y < 720; ++y) {
                 for (int x = 0; x < 160; ++x) {
                     for (int channel = 0; channel < 3; ++channel) {
                         brightest = std::max<int>(brightest, rgb[(y * 1280 + x) * 3 + channel]);
                     }
                 }
             }
             EXPECT_LE(brightest, 16) << "the left band is not black";
             expect_bars(rgb, 1280, 160, 960, 180);
             int changes = 0;
             for (const std::string& line : log.messages(log::Level::info)) {
                 changes += line == "capture size changed to 960\u00D7720" ? 1 : 0;
             }
             EXPECT_EQ(changes, 1);
         }},
        {"unmapped for a second", 1280, 720, false, false, 5,
         [](Scene& scene) {
             // The window is unmapped for a second. Expected: the stats lines report at least 20
             // repeated frames in total, and the last line shows at least 20 frames kept again, so
             // frames resume once the window is mapped back.
             scene.xdotool(fmt::format("windowunmap {}", scene.window->id));
             std::this_thread::sleep_for(1s);
             scene.xdotool(fmt::format("windowmap {}", scene.window->id));
         },
         [](const std::filesystem::path& file, const CaptureToolOutcome&,
            const video::testing::CapturedLog& log) {
             const std::vector<StatsLine> lines = stats_lines(log);
             ASSERT_GE(lines.size(), 3u);
             int repeated = 0;
             for (const StatsLine& line : lines) {
                 repeated += line.repeated;
             }
             EXPECT_GE(repeated, 20) << "a second without frames is repeated";
             EXPECT_GE(lines.back().kept, 20.0) << "frames resume";
             expect_bars(picture(file, -5, 1280, 720), 1280, 0, 1280, 180);
         }},
        {"destroyed", 1280, 720, false, false, 4,
         [](Scene& scene) { scene.window->process.stop(); },
         [](const std::filesystem::path&, const CaptureToolOutcome&,
            const video::testing::CapturedLog&) {}},
        {"reparented by openbox", 1920, 1080, true, false, 3, nullptr,
         [](const std::filesystem::path& file, const CaptureToolOutcome& outcome,
            const video::testing::CapturedLog&) {
             // The screen is 1920×1080 and openbox gives the window a frame as parent, yet the
             // description must name window capture at the window's own 1280×720, not the frame or
             // the screen.
             EXPECT_TRUE(outcome.description.starts_with("X11 Composite (window 0x"))
                 << outcome.description;
             EXPECT_NE(outcome.description.find("1280\u00D7720 \u2192 1280\u00D7720"),
                       std::string::npos)
                 << outcome.description;
             expect_bars(picture(file, -5, 1280, 720), 1280, 0, 1280, 180);
         }},
    };
}

TEST(X11WindowCapture, FollowsTheWindowThroughWhatHappensToIt) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    }
    for (const WindowCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // fresh() gives each case its own log, so a log line from an earlier case cannot satisfy a
        // later check.
        const video::testing::CapturedLog& log = video::testing::CapturedLog::fresh();
        auto server = testing::XvfbServer::start({c.screen_width, c.screen_height, 24, {}, {}});
        ASSERT_TRUE(server) << server.error().message;
        const nurvo::testing::TempDir folder;
        std::unique_ptr<testing::OpenboxSession> openbox;
        if (c.window_manager) {
            auto started =
                testing::OpenboxSession::start((*server)->display(), folder.path().string());
            ASSERT_TRUE(started) << started.error().message;
            openbox = std::move(*started);
        }
        PatternWindow window = start_pattern((*server)->display(), {"--size", "1280x720"});
        ASSERT_NE(window.id, 0u);
        std::optional<PatternWindow> cover;
        if (c.covered) {
            cover = start_pattern((*server)->display(), {"--size", "1280x720", "--solid",
                                                         fmt::format("{:06X}", cover_rgb)});
        }
        // Waits up to 50 × 100 ms = 5 s for the window to become viewable, then asserts that it
        // did.
        for (int attempt = 0; attempt < 50 && !viewable((*server)->display(), window.id);
             ++attempt) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(viewable((*server)->display(), window.id));
        std::this_thread::sleep_for(300ms);  // painted

        CaptureToolOptions options;
        options.target.value = video::CaptureTarget::Window{WindowHandle{window.id}};
        options.seconds = c.seconds;
        // One stats line per second; the unmapped case needs at least three of them.
        options.stats_seconds = 1;
        options.output = folder / "capture.mp4";
        std::ostringstream printed;
        CaptureToolOutcome outcome;
        {
            const DisplayVariable variable((*server)->display());
            Scene scene{(*server)->display(), &window};
            // The action thread waits 1.5 s into the capture before acting; it is joined after
            // capture_to_mp4 returns, so the action has finished before DISPLAY is restored and
            // the checks run.
            std::thread action([&] {
                if (c.during) {
                    std::this_thread::sleep_for(1500ms);
                    c.during(scene);
                }
            });
            outcome = capture_to_mp4(options, printed);
            action.join();
        }
        // The whole captured log is added to the failure message of the exit-code check.
        std::string logged;
        for (const auto& line : log.lines()) {
            logged += line.message + "\n";
        }
        EXPECT_EQ(outcome.exit_code, 0) << printed.str() << logged;
        // Every case, including the destroyed window, must have kept the Composite path and exited
        // with 0; the per-case check runs only after the common file checks.
        EXPECT_TRUE(outcome.description.starts_with("X11 Composite")) << outcome.description;
        ASSERT_TRUE(outcome.file_written) << printed.str();
        mux_testing::expect_clean(options.output);
        c.check(options.output, outcome, log);
    }
}

}  // namespace
}  // namespace nurvo::media
