#pragma once
// Shared by the tests over this system's real pipe transport: base names no other test or test
// run uses, a private runtime folder for the Linux sockets, and reading an answer line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ipc/line_reader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>

#include "core/testing/temp_dir.h"
#endif

namespace nurvo::ipc::testing {

inline std::string unique_pipe_name() {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const auto process = static_cast<std::uint64_t>(::GetCurrentProcessId());
#else
    const auto process = static_cast<std::uint64_t>(::getpid());
#endif
    return "nurvo-test-" + std::to_string(process) + "-" + std::to_string(counter++);
}

// While it lives, the Linux sockets go to a runtime folder of this test, not the user's real
// one. Nothing to do for named pipes.
class PrivateRuntimeFolder {
  public:
#ifdef _WIN32
    PrivateRuntimeFolder() = default;
#else
    PrivateRuntimeFolder() : folder_(std::make_unique<nurvo::testing::TempDir>()) {
        ::setenv("XDG_RUNTIME_DIR", folder_->path().c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        ::unsetenv("XDG_RUNTIME_DIR");
    }

  private:
    std::unique_ptr<nurvo::testing::TempDir> folder_;
#endif
};

// The next line on `reader` without its line feed, "<closed>" at the end of the stream; gives up
// after 10 s so that a fault fails the test instead of hanging it.
inline std::string next_line(LineReader& reader) {
    std::string line;
    auto read = reader.read_line(line, SIZE_MAX,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!read) {
        return "<error: " + read.error().message + ">";
    }
    if (line.empty()) {
        return "<closed>";
    }
    if (line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

}  // namespace nurvo::ipc::testing
