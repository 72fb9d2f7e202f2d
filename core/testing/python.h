#pragma once
// Test support: Python 3 as an independent oracle. Not available in the Windows build (its
// tests run under Wine, where the Linux python3 cannot be started): callers skip there.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::testing {

struct ProcessOutput {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs `python3 script arguments...`; nothing when python3 cannot be run here.
std::optional<ProcessOutput> run_python(const std::filesystem::path& script,
                                        const std::vector<std::string>& arguments);

}  // namespace nurvo::testing
