#pragma once
// Test support: a program started with posix_spawn, stopped by its pid.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"

namespace nurvo::testing {

struct SpawnOptions {
    std::map<std::string, std::optional<std::string>> environment;  // none unsets a variable
    bool pipe_stdin = false;                                        // else /dev/null
    bool pipe_stdout = false;                                       // else /dev/null
    // An extra pipe whose writing end the child gets as this descriptor number.
    std::optional<int> report_fd;
};

class ChildProcess {
  public:
    static Result<ChildProcess> spawn(const std::vector<std::string>& arguments,
                                      const SpawnOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }
    // One line of the child's standard output (or of the report pipe), without its line break;
    // none at the end or after `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    std::optional<std::string> read_report_line(std::chrono::milliseconds timeout);
    bool write_line(std::string_view line);
    void close_stdin();
    // Sends `signal` and waits for the end (SIGKILL after two seconds).
    void stop(int signal = 15);
    bool running();

  private:
    ChildProcess() = default;
    static std::optional<std::string> read_line_from(int fd, std::string& buffer,
                                                     std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int report_fd_ = -1;
    std::string stdout_buffer_;
    std::string report_buffer_;
};

// The environment of this process with `changes` applied, as "NAME=value" texts.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace nurvo::testing
