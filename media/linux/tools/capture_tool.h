#pragma once
// nurvo-capture, the developer tool that records the screen or a window with the Linux video
// source into an MP4 file: the plan as the service would make it, N seconds of packets through
// a replay ring, then the clip writer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/config/enums.h"
#include "core/support/result.h"
#include "media/video/capture_target.h"

namespace nurvo::media {

struct CaptureToolOptions {
    video::CaptureTarget target;
    config::CaptureBackend backend = config::CaptureBackend::automatic;
    double seconds = 5;
    config::Resolution resolution = config::Resolution::native;
    std::uint32_t fps = 30;
    std::uint32_t bitrate_kbps = 8000;
    std::uint32_t max_bitrate_kbps = 12000;
    std::uint32_t keyframe_secs = 1;
    std::optional<std::uint8_t> b_frames;  // else the plan's
    bool global_header = false;
    std::uint32_t stats_seconds = 60;
    std::chrono::milliseconds start_wait{10'000};
    std::filesystem::path output;
    // Told the number of packets so far after each one (for tests that act mid-capture).
    std::function<void(std::uint64_t packets)> on_packet;
};

inline constexpr std::string_view capture_tool_usage =
    "usage: nurvo-capture [--window ID | --monitor NAME] [--backend auto|wgc|dxgi] [--seconds N]\n"
    "                     [--resolution 720p|1080p|1440p|2160p|native] [--fps N]\n"
    "                     [--bitrate-kbps N] [--max-bitrate-kbps N] [--keyframe-secs N]\n"
    "                     [--b-frames N] [--global-header] [--stats-seconds N] OUT.mp4\n";

// The options from the command line (without the program name); the error names the bad one.
Result<CaptureToolOptions> parse_capture_arguments(const std::vector<std::string>& arguments);

struct CaptureToolOutcome {
    int exit_code = 1;  // 0 when the file is written and the capture ran to its end
    std::string description;
    std::vector<std::string> notices;
    std::optional<std::string> stopped;                // the stop report's message
    std::chrono::steady_clock::time_point stopped_at;  // when it came
    std::optional<std::string> error;
    bool file_written = false;
    std::uint64_t packets = 0;
};

// Runs one capture as the options say, printing the description, the notices and any stop
// report to `out`.
CaptureToolOutcome capture_to_mp4(const CaptureToolOptions& options, std::ostream& out);

}  // namespace nurvo::media
