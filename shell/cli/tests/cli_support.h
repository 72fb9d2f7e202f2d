#pragma once
// Shared by the runner's tests: a console that keeps what was written, and the runner's
// context over a fake platform.

#include <memory>
#include <string>
#include <vector>

#include "media/testing/fake_platform.h"
#include "shell/cli/cli.h"
#include "shell/cli/local_commands.h"

namespace nurvo::cli::testing {

struct Captured {
    std::string out;
    std::string err;
    int code = -1;

    bool operator==(const Captured&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const Captured& captured) {
    return stream << "exit " << captured.code << "\n--- out:\n"
                  << captured.out << "--- err:\n"
                  << captured.err;
}

// Runs the command line `positional` (the JSON switch as given) and keeps its output.
inline Captured run_captured(std::vector<std::string> positional, bool json,
                             std::shared_ptr<media::testing::FakePlatform> platform = nullptr) {
    auto captured = std::make_shared<Captured>();
    if (!platform) {
        platform = std::make_shared<media::testing::FakePlatform>();
    }
    const Context context{local_commands_here([platform] { return platform; }),
                          Console{[captured](std::string_view text) { captured->out += text; },
                                  [captured](std::string_view text) { captured->err += text; }}};
    captured->code = run(positional, json, context);
    return *captured;
}

}  // namespace nurvo::cli::testing
