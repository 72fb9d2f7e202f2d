#pragma once
// The video tests' logger: installed once per test process, it keeps every record so that tests
// can compare the lines they expect. The level filter can be lowered to check what is done with
// a level switched off.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"

namespace nurvo::video::testing {

struct LogLine {
    log::Level level = log::Level::info;
    std::string target;
    std::string message;

    bool operator==(const LogLine&) const = default;
};

class CapturedLog final : public log::Logger {
  public:
    // Installs the capturing logger on first use, empties it and lets every level through.
    static CapturedLog& fresh();

    std::vector<LogLine> lines() const;
    // The messages of one level, in order.
    std::vector<std::string> messages(log::Level level) const;

    // Records of a level above `filter` are neither kept nor formatted from now on.
    void set_filter(log::LevelFilter filter);

    bool enabled(const log::Metadata& metadata) const noexcept override;
    void log(const log::Record& record) noexcept override;
    void flush() noexcept override {}

  private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

}  // namespace nurvo::video::testing
