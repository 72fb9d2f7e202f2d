#pragma once
// The logger behind the facade: one line per record in a log file that is rotated before it
// would grow past 1 MiB, keeping three older files; ERROR lines also go to standard error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/log/log.h"
#include "core/os/file.h"

namespace nurvo::log {

class FileLogger final : public Logger {
  public:
    using StandardError = void (*)(std::string_view text) noexcept;

    static constexpr std::uint64_t default_max_bytes = 1'048'576;
    static constexpr std::uint32_t default_keep = 3;

    // Opens the log file (creating its folders) and installs the logger as the process's
    // logger at `level`. Only the first successful call of a process takes effect.
    static Result<void> install(const std::filesystem::path& path, LevelFilter level);

    // Opens a logger without installing it; `standard_error` receives the copy of ERROR lines.
    static Result<std::unique_ptr<FileLogger>> open(
        const std::filesystem::path& path, LevelFilter level,
        StandardError standard_error = default_standard_error);

    bool enabled(const Metadata& metadata) const noexcept override;
    void log(const Record& record) noexcept override;
    void flush() noexcept override;

    // Rotated file n (1 newest … keep oldest): the log file's name, a dot and n.
    std::filesystem::path rotated_path(std::uint32_t n) const;
    std::uint64_t written_bytes() const;

  private:
    FileLogger(std::filesystem::path path, LevelFilter level, os::AppendFile file,
               std::uint64_t written, StandardError standard_error);
    static void default_standard_error(std::string_view text) noexcept;
    void rotate();

    const LevelFilter level_;
    const std::filesystem::path path_;
    const std::uint64_t max_bytes_ = default_max_bytes;
    const std::uint32_t keep_ = default_keep;
    const StandardError standard_error_;
    mutable std::mutex mutex_;
    os::AppendFile file_;        // guarded by mutex_; closed after a failed reopen
    std::uint64_t written_ = 0;  // guarded by mutex_
};

}  // namespace nurvo::log
