#pragma once
// The process-wide logging facade: one logger installed once per process, a maximum level,
// and records carrying a level, a target (the module path that logs) and a message.
//
// Use the NURVO_LOG_* macros: they compare the level before formatting anything, so a record
// above the maximum level costs one load and one comparison.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "core/support/result.h"

namespace nurvo::log {

enum class Level : std::uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };
enum class LevelFilter : std::uint8_t {
    off = 0,
    error = 1,
    warn = 2,
    info = 3,
    debug = 4,
    trace = 5
};

constexpr bool passes(Level level, LevelFilter filter) noexcept {
    return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level) noexcept;

struct Metadata {
    Level level = Level::info;
    std::string_view target;
};

struct Record {
    Metadata metadata;
    std::string_view message;
};

class Logger {
  public:
    virtual ~Logger() = default;
    virtual bool enabled(const Metadata& metadata) const noexcept = 0;
    virtual void log(const Record& record) noexcept = 0;
    virtual void flush() noexcept = 0;
};

// Installs the process's logger and sets the maximum level. Only the first call of a process
// succeeds; a concurrent call waits for the one in progress, then fails.
Result<void> set_logger(std::unique_ptr<Logger> logger, LevelFilter max_level);

inline constexpr std::string_view already_initialized_message =
    "attempted to set a logger after the logging system was already initialized";

namespace detail {
extern std::atomic<std::uint8_t> max_level;
void dispatch(Level level, std::string_view target, std::string_view message) noexcept;
}  // namespace detail

inline LevelFilter max_level() noexcept {
    return static_cast<LevelFilter>(detail::max_level.load(std::memory_order_relaxed));
}

inline bool would_log(Level level) noexcept {
    return passes(level, max_level());
}

void flush() noexcept;

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
    fmt::memory_buffer message;
    fmt::vformat_to(std::back_inserter(message), format, fmt::make_format_args(args...));
    detail::dispatch(level, target, std::string_view(message.data(), message.size()));
}

}  // namespace nurvo::log

#define NURVO_LOG(level, target, ...)                            \
    do {                                                         \
        if (::nurvo::log::would_log(level)) {                    \
            ::nurvo::log::write((level), (target), __VA_ARGS__); \
        }                                                        \
    } while (false)

#define NURVO_LOG_ERROR(target, ...) NURVO_LOG(::nurvo::log::Level::error, target, __VA_ARGS__)
#define NURVO_LOG_WARN(target, ...) NURVO_LOG(::nurvo::log::Level::warn, target, __VA_ARGS__)
#define NURVO_LOG_INFO(target, ...) NURVO_LOG(::nurvo::log::Level::info, target, __VA_ARGS__)
#define NURVO_LOG_DEBUG(target, ...) NURVO_LOG(::nurvo::log::Level::debug, target, __VA_ARGS__)
#define NURVO_LOG_TRACE(target, ...) NURVO_LOG(::nurvo::log::Level::trace, target, __VA_ARGS__)
