#pragma once
// Shared by the X11 capture tests: a private Xvfb with the pattern window, captures through
// capture_to_mp4 with DISPLAY pointing at that server, and the ffprobe/ffmpeg readings of the
// files they write.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/tools/capture_tool.h"

namespace nurvo::media::x11_capture_testing {

// The pattern window's bars, left to right (nurvo_pattern_window).
inline constexpr std::array<std::uint32_t, 9> bar_rgb{
    0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x808080, 0x000000};

// Points DISPLAY at `display` for as long as it lives.
class DisplayVariable {
  public:
    explicit DisplayVariable(const std::optional<std::string>& display);
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;
    ~DisplayVariable();

  private:
    std::optional<std::string> old_;
};

struct PatternWindow {
    testing::ChildProcess process;
    std::uint32_t id = 0;
};

// Starts the pattern window on `display` with extra options ("--size", "1280x720", …).
PatternWindow start_pattern(const std::string& display, const std::vector<std::string>& options);

// Runs `command` (a shell command line); its standard output, empty when it fails.
std::string shell_output(const std::string& command);

// One decoded picture of the file as rgb24, by the stream's own colour tags (BT.709, limited).
std::vector<std::uint8_t> decoded_rgb(const std::filesystem::path& file, int frame_index, int width,
                                      int height);

// ffprobe's stream fields "key=value" of the first video stream.
std::string stream_fields(const std::filesystem::path& file, const std::string& entries);

double duration_seconds(const std::filesystem::path& file);

}  // namespace nurvo::media::x11_capture_testing
