#include "media/video/testing/captured_log.h"

#include <cstdlib>
#include <memory>

namespace nurvo::video::testing {

CapturedLog& CapturedLog::fresh() {
    static CapturedLog* const installed = [] {
        auto logger = std::make_unique<CapturedLog>();
        CapturedLog* raw = logger.get();
        if (!log::set_logger(std::move(logger), log::LevelFilter::trace)) {
            std::abort();  // a test process has exactly one logger
        }
        return raw;
    }();
    installed->set_filter(log::LevelFilter::trace);
    std::lock_guard lock(installed->mutex_);
    installed->lines_.clear();
    return *installed;
}

std::vector<LogLine> CapturedLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> CapturedLog::messages(log::Level level) const {
    std::vector<std::string> out;
    for (const LogLine& line : lines()) {
        if (line.level == level) {
            out.push_back(line.message);
        }
    }
    return out;
}

void CapturedLog::set_filter(log::LevelFilter filter) {
    // The facade has no setter after installation; the test logger owns the process's level.
    log::detail::max_level.store(static_cast<std::uint8_t>(filter), std::memory_order_relaxed);
}

bool CapturedLog::enabled(const log::Metadata& metadata) const noexcept {
    return log::passes(metadata.level, log::max_level());
}

void CapturedLog::log(const log::Record& record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        lines_.push_back(LogLine{record.metadata.level, std::string(record.metadata.target),
                                 std::string(record.message)});
    } catch (...) {
        // A test logger that cannot keep a record drops it.
    }
}

}  // namespace nurvo::video::testing
