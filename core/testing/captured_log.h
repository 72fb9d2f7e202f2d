#pragma once
// The tests' logger: installed once for the test process, it keeps every record so
// tests can look for the warnings they expect.

#include <mutex>
#include <string>
#include <vector>

#include "core/log/log.h"

namespace nurvo::testing {

struct CapturedRecord {
    log::Level level = log::Level::info;
    std::string target;
    std::string message;
};

class CapturedLog : public log::Logger {
  public:
    // Installs the capturing logger on first use, empties it and admits every level.
    static CapturedLog& fresh();

    // Changes the process's maximum level until the next fresh().
    static void set_level(log::LevelFilter level) noexcept;

    std::vector<CapturedRecord> records() const;

    bool enabled(const log::Metadata&) const noexcept override { return true; }
    void log(const log::Record& record) noexcept override;
    void flush() noexcept override {}

  private:
    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

}  // namespace nurvo::testing
