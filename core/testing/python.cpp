/*
 * Runs a Python 3 script through the shell and collects what it prints. On Windows the call
 * returns nothing straight away. Elsewhere run_python builds one command line with the script and
 * each argument quoted, folds standard error into standard output, reads the pipe to its end and
 * turns the shell's exit status into a code.
 */
#include "core/testing/python.h"

#include <array>
#include <cstdio>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace nurvo::testing {

#ifdef _WIN32

std::optional<ProcessOutput> run_python(const std::filesystem::path&,
                                        const std::vector<std::string>&) {
    return std::nullopt;
}

#else

namespace {

// Single quotes stop the shell from expanding anything inside them. Each quote in the text becomes
// close, escaped quote, reopen, so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::optional<ProcessOutput> run_python(const std::filesystem::path& script,
                                        const std::vector<std::string>& arguments) {
    std::string command = "python3 " + shell_quoted(script.string());
    for (const std::string& argument : arguments) {
        command += ' ';
        command += shell_quoted(argument);
    }
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    ProcessOutput result;
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    // A process ended by a signal has no exit code, so it reads as -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.exit_code == 127) {
        return std::nullopt;  // the shell found no python3
    }
    return result;
}

#endif

}  // namespace nurvo::testing
