/*
 * Holds the test process's single logger. fresh installs it once through log::set_logger, then on
 * each call resets the global level to trace and clears the records. log appends under the mutex,
 * and records copies the list out under the same mutex.
 */
#include "core/testing/captured_log.h"

#include <cstdlib>
#include <memory>

namespace nurvo::testing {

CapturedLog& CapturedLog::fresh() {
    // A function-local static initializer runs once even with concurrent callers, so set_logger is
    // called only on the first fresh; the pointer kept is the instance handed to it.
    static CapturedLog* const installed = [] {
        auto logger = std::make_unique<CapturedLog>();
        CapturedLog* raw = logger.get();
        if (!log::set_logger(std::move(logger), log::LevelFilter::trace)) {
            std::abort();  // a test process has exactly one logger
        }
        return raw;
    }();
    // Undoes any set_level an earlier test left behind.
    set_level(log::LevelFilter::trace);
    std::lock_guard lock(installed->mutex_);
    installed->records_.clear();
    return *installed;
}

void CapturedLog::set_level(log::LevelFilter level) noexcept {
    log::detail::max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

std::vector<CapturedRecord> CapturedLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void CapturedLog::log(const log::Record& record) noexcept {
    // log is noexcept, so anything thrown while locking or copying is caught here instead of
    // terminating the process.
    try {
        std::lock_guard lock(mutex_);
        records_.push_back(CapturedRecord{record.metadata.level,
                                          std::string(record.metadata.target),
                                          std::string(record.message)});
    } catch (...) {
        // A test logger that cannot keep a record drops it.
    }
}

}  // namespace nurvo::testing
