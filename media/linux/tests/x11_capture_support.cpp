/*
 * Helpers for the X11 capture tests: a scoped override of DISPLAY, a launcher for the pattern
 * window that reads the window id back from its standard output, and wrappers that run ffmpeg or
 * ffprobe through the shell to read back one decoded picture, stream fields or the duration of a
 * written file. Every tool wrapper goes through shell_output, so a failed or non-zero run turns
 * into an empty result, which the callers then turn into an empty vector, an empty string or -1.
 */
#include "media/linux/tests/x11_capture_support.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mux/testing/tools.h"

namespace nurvo::media::x11_capture_testing {

using namespace std::chrono_literals;

// The previous DISPLAY is saved before it is overridden so the destructor can put it back; an
// empty optional removes DISPLAY altogether, which is how a test runs with no display at all.
DisplayVariable::DisplayVariable(const std::optional<std::string>& display) {
    if (const char* old = std::getenv("DISPLAY")) {
        old_ = old;
    }
    if (display) {
        ::setenv("DISPLAY", display->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

// If DISPLAY was unset when the object was built, it is unset again here rather than left pointing
// at a test server that may already be gone.
DisplayVariable::~DisplayVariable() {
    if (old_) {
        ::setenv("DISPLAY", old_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

// NURVO_PATTERN_WINDOW is the program that is run; it is given DISPLAY and its standard output is
// piped so the window id can be read from it.
PatternWindow start_pattern(const std::string& display, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{NURVO_PATTERN_WINDOW};
    arguments.insert(arguments.end(), options.begin(), options.end());
    testing::SpawnOptions spawn;
    spawn.environment["DISPLAY"] = display;
    spawn.pipe_stdout = true;
    Result<testing::ChildProcess> process = testing::ChildProcess::spawn(arguments, spawn);
    // There is no PatternWindow to return without a child process, so a failed spawn records the
    // failure and aborts the whole test binary.
    if (!process) {
        ADD_FAILURE() << process.error().message;
        std::abort();
    }
    // The first line of the pattern window's output is parsed as a decimal window id; std::stoul
    // throws if that line is not a number.
    const std::optional<std::string> line = process->read_line(10s);
    PatternWindow window{std::move(*process), 0};
    // After 10 s with no line, the failure is recorded but a window with id 0 is still returned,
    // and its process is kept, so callers check that id against 0.
    if (!line) {
        ADD_FAILURE() << "the pattern window did not start";
        return window;
    }
    window.id = static_cast<std::uint32_t>(std::stoul(*line));
    return window;
}

std::string shell_output(const std::string& command) {
    const auto run = mux_testing::run_tool(command);
    return run && run->exit_code == 0 ? run->output : std::string();
}

std::vector<std::uint8_t> decoded_rgb(const std::filesystem::path& file, int frame_index, int width,
                                      int height) {
    // select=eq(n,K) keeps only the decoded frame numbered K, and scale reads BT.709 limited range
    // and writes full-range rgb24, so 8-bit bar colours come back near their nominal values.
    const std::string command = fmt::format(
        "ffmpeg -v error -i {} -vf \"select=eq(n\\,{}),scale=in_color_matrix=bt709:in_range=tv:"
        "out_range=pc,format=rgb24\" -frames:v 1 -f rawvideo -",
        mux_testing::shell_quoted(file.string()), frame_index);
    const std::string output = shell_output(command);
    // Any output that is not exactly width × height × 3 bytes comes back empty, whether ffmpeg
    // failed or the frame had another size; for 1280×720 that is 2,764,800 bytes.
    if (output.size() != static_cast<std::size_t>(width) * height * 3) {
        return {};
    }
    return {output.begin(), output.end()};
}

std::string stream_fields(const std::filesystem::path& file, const std::string& entries) {
    return shell_output(fmt::format(
        "ffprobe -v error -select_streams v:0 -show_entries stream={} -of default=nw=1 {}", entries,
        mux_testing::shell_quoted(file.string())));
}

double duration_seconds(const std::filesystem::path& file) {
    const std::string text = shell_output(
        fmt::format("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 {}",
                    mux_testing::shell_quoted(file.string())));
    // Returns -1 when ffprobe failed or printed nothing, so the caller's comparison against the
    // expected length fails instead of reading 0.
    return text.empty() ? -1 : std::strtod(text.c_str(), nullptr);
}

}  // namespace nurvo::media::x11_capture_testing
