// nurvo-capture: records the screen or one window into an MP4 file (a developer tool).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "media/linux/tools/capture_tool.h"

namespace {

// Log lines go to standard error.
class StderrLogger final : public nurvo::log::Logger {
  public:
    // Every record passes this check; level filtering is left to the filter given to set_logger.
    bool enabled(const nurvo::log::Metadata&) const noexcept override { return true; }
    // Prints "LEVEL target: message" on one line; the %.* precision limits each piece to its
    // length, since the views need not be null-terminated.
    void log(const nurvo::log::Record& record) noexcept override {
        std::fprintf(stderr, "%.*s %.*s: %.*s\n",
                     static_cast<int>(nurvo::log::level_name(record.metadata.level).size()),
                     nurvo::log::level_name(record.metadata.level).data(),
                     static_cast<int>(record.metadata.target.size()), record.metadata.target.data(),
                     static_cast<int>(record.message.size()), record.message.data());
    }
    void flush() noexcept override { std::fflush(stderr); }
};

}  // namespace

// Bad arguments exit with 2 and the usage text, before any logger is installed; otherwise the exit
// code is the capture outcome's 0 or 1. The result of set_logger is not checked.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto options = nurvo::media::parse_capture_arguments(arguments);
    if (!options) {
        std::cerr << "nurvo-capture: " << options.error().message << "\n"
                  << nurvo::media::capture_tool_usage;
        return 2;
    }
    std::ignore =
        nurvo::log::set_logger(std::make_unique<StderrLogger>(), nurvo::log::LevelFilter::info);
    const nurvo::media::CaptureToolOutcome outcome =
        nurvo::media::capture_to_mp4(*options, std::cout);
    return outcome.exit_code;
}
