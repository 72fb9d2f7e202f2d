#pragma once
// Test support: running a program with its standard output and standard error redirected to
// files, as a shell would, and reading them back. The program inherits this process's
// environment.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nurvo::cli::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when it could not be started or did not end in time
    std::string out;
    std::string err;
};

// The folder of this test program's own executable.
std::filesystem::path own_folder();

// Runs `program` with `arguments` until it ends (killed after `limit`).
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

struct ChildProcess;

// A program left running in the background; stopped (killed when it does not end within 5 s of
// `wait`) when dropped.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments);
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram();

    bool started() const;
    // Waits up to `limit` for the end: the exit code, or -1 (and then the program is killed).
    int wait(std::chrono::milliseconds limit);

  private:
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace nurvo::cli::testing
