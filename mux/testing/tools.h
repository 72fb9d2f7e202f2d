#pragma once
// Test support: running the media tools (ffprobe, ffmpeg) that check our output. They are Linux
// programs: on Windows (under Wine) tests that need them skip.

#include <optional>
#include <string>

namespace nurvo::mux_testing {

struct ToolRun {
    int exit_code = -1;
    std::string output;  // what the command wrote to stdout (add 2>&1 for stderr too)
};

// Runs a shell command; none when tools cannot run here (Windows) or the shell failed to start.
std::optional<ToolRun> run_tool(const std::string& command);

// A path quoted for the shell.
std::string shell_quoted(const std::string& text);

// True when ffprobe and ffmpeg can be run.
bool media_tools_available();

}  // namespace nurvo::mux_testing
