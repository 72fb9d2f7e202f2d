#pragma once
// Test support: the real program (and helpers such as flock) started as child processes with
// an environment of the test's own, their standard output and error captured in files, stopped
// by their pids.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nurvo::shell::testing {

class Program {
  public:
    // Starts `arguments` with this process's environment changed by `environment` (none unsets
    // a variable); standard output and error go to files in `folder`.
    Program(const std::vector<std::string>& arguments,
            const std::map<std::string, std::optional<std::string>>& environment,
            const std::filesystem::path& folder, std::string_view name);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();  // kills a program still running

    pid_t pid() const noexcept { return pid_; }
    // The exit code once it has ended within `limit`; none when it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();
    void signal(int number) const;
    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> code_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Waits up to `limit` for `condition`, checking every 20 ms.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace nurvo::shell::testing
