/*
 * Runs shell commands through popen to drive the media tools, collecting stdout and the exit
 * status; on Windows every call reports that nothing ran.
 */
#include "mux/testing/tools.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace nurvo::mux_testing {

std::optional<ToolRun> run_tool(const std::string& command) {
#ifdef _WIN32
    (void)command;
    return std::nullopt;
#else
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    ToolRun run;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
#endif
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so each ' closes the quote, adds an escaped
        // quote and reopens.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool media_tools_available() {
    // Probed once per process and cached in a function-local static.
    static const bool available = [] {
        std::optional<ToolRun> probe =
            run_tool("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1");
        return probe && probe->exit_code == 0;
    }();
    return available;
}

}  // namespace nurvo::mux_testing
