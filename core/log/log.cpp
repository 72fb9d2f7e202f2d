/*
 * Holds the one installed logger and the maximum level, and routes records to that logger.
 * set_logger stores both once, under a mutex. dispatch and flush read the logger pointer with
 * acquire loads and do nothing while none is installed.
 */
#include "core/log/log.h"

#include <mutex>

namespace nurvo::log {
namespace {

// The facade's one process-wide logger. Written once under the mutex, read lock-free.
std::mutex install_mutex;
std::atomic<Logger*> installed_logger{nullptr};

}  // namespace

namespace detail {
// Starts at off, so would_log rejects every level until set_logger raises the maximum.
std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(LevelFilter::off)};

void dispatch(Level level, std::string_view target, std::string_view message) noexcept {
    Logger* logger = installed_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return;
    }
    const Record record{Metadata{level, target}, message};
    // The logger's own filter decides as well, so a record that passed the maximum level can still
    // be dropped here.
    if (logger->enabled(record.metadata)) {
        logger->log(record);
    }
}
}  // namespace detail

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::error:
            return "ERROR";
        case Level::warn:
            return "WARN";
        case Level::info:
            return "INFO";
        case Level::debug:
            return "DEBUG";
        case Level::trace:
            return "TRACE";
    }
    // Reached only for a value outside the enum's five levels.
    return "TRACE";
}

Result<void> set_logger(std::unique_ptr<Logger> logger, LevelFilter max_level) {
    std::lock_guard lock(install_mutex);
    if (installed_logger.load(std::memory_order_relaxed) != nullptr) {
        return fail(std::string(already_initialized_message), ErrorKind::already_exists);
    }
    // The installed logger lives until the process ends.
    installed_logger.store(logger.release(), std::memory_order_release);
    detail::max_level.store(static_cast<std::uint8_t>(max_level), std::memory_order_relaxed);
    return {};
}

void flush() noexcept {
    if (Logger* logger = installed_logger.load(std::memory_order_acquire)) {
        logger->flush();
    }
}

}  // namespace nurvo::log
