/*
 * Writes each enabled record as one formatted line to an append-mode file, rotating the file when
 * the next line would pass the byte cap. open creates the folders and starts the byte count at the
 * file's current size. log builds the line outside the lock and copies ERROR lines to the
 * standard-error function; then, under mutex_, it rotates if needed and writes. rotate shifts the
 * numbered older files up by one, drops the oldest and reopens the log path. file_ and written_
 * are the state that mutex_ guards.
 */
#include "core/log/file_logger.h"

#include <string>

#include "core/crash/utc_timestamp.h"
#include "core/os/std_error.h"
#include "core/support/utf8.h"

namespace nurvo::log {

Result<void> FileLogger::install(const std::filesystem::path& path, LevelFilter level) {
    // A second install still opens the file, but set_logger refuses it and destroys the logger it
    // was handed.
    auto logger = open(path, level);
    if (!logger) {
        return fail(logger.error());
    }
    return set_logger(std::move(*logger), level);
}

Result<std::unique_ptr<FileLogger>> FileLogger::open(const std::filesystem::path& path,
                                                     LevelFilter level,
                                                     StandardError standard_error) {
    if (path.has_parent_path()) {
        if (auto created = os::make_directories(path.parent_path()); !created) {
            return fail(created.error());
        }
    }
    auto file = os::AppendFile::open(path);
    if (!file) {
        return fail(file.error());
    }
    // Starting from the current size makes existing content count towards the cap, so a file
    // already over it rotates on the first line.
    auto size = file->size();
    if (!size) {
        return fail(size.error());
    }
    return std::unique_ptr<FileLogger>(
        new FileLogger(path, level, std::move(*file), *size, standard_error));
}

FileLogger::FileLogger(std::filesystem::path path, LevelFilter level, os::AppendFile file,
                       std::uint64_t written, StandardError standard_error)
    : level_(level),
      path_(std::move(path)),
      standard_error_(standard_error),
      file_(std::move(file)),
      written_(written) {}

void FileLogger::default_standard_error(std::string_view text) noexcept {
    os::write_standard_error(text);
}

bool FileLogger::enabled(const Metadata& metadata) const noexcept {
    return passes(metadata.level, level_);
}

void FileLogger::log(const Record& record) noexcept {
    // Checked again here because log can be called directly, not only through dispatch.
    if (!enabled(record.metadata)) {
        return;
    }
    try {
        const std::string_view name = level_name(record.metadata.level);
        std::string line = crash::utc_timestamp();
        line.reserve(line.size() + 8 + record.metadata.target.size() + record.message.size());
        line += ' ';
        line += name;
        // Pads the level name to five characters: "WARN" gets one space, "ERROR" none.
        line.append(5 - name.size(), ' ');
        line += ' ';
        line += record.metadata.target;
        line += ": ";
        line += record.message;
        line += '\n';

        if (record.metadata.level == Level::error) {
            // Sent before the lock and before any rotation, so an ERROR line reaches standard
            // error even when the file is closed.
            standard_error_(line);
        }

        std::lock_guard lock(mutex_);
        // For example, with 1,048,000 bytes written, a 576-byte line reaches exactly 1,048,576 and
        // is appended, while a 577-byte line rotates first.
        if (written_ + line.size() > max_bytes_) {
            rotate();
        }
        // After a failed reopen the file stays closed, and the line is dropped without being
        // counted.
        if (file_.is_open() && file_.write_all(line)) {
            written_ += line.size();
        }
    } catch (...) {
        // Logging never fails towards its caller; a line that cannot be built is dropped.
    }
}

void FileLogger::flush() noexcept {
    // Lines are never buffered: taking the lock waits for a write in progress.
    std::lock_guard lock(mutex_);
}

std::filesystem::path FileLogger::rotated_path(std::uint32_t n) const {
    std::string name = path_.has_filename() ? os::path_to_utf8(path_.filename()) : std::string();
    // Falls back to "nurvo.log" when the file name is empty or not valid UTF-8.
    if (name.empty() || !utf8::is_valid(name)) {
        name = "nurvo.log";
    }
    std::filesystem::path rotated = path_;
    rotated.replace_filename(os::path_from_utf8(name + "." + std::to_string(n)));
    return rotated;
}

std::uint64_t FileLogger::written_bytes() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void FileLogger::rotate() {
    file_.close();
    // Failures are ignored: a missing older file is normal, and logging must go on.
    (void)os::remove_file(rotated_path(keep_));
    // With keep_ at 3 this renames .2 to .3, then .1 to .2, after the old .3 is gone.
    for (std::uint32_t k = keep_; k >= 2; --k) {
        (void)os::rename_replacing(rotated_path(k - 1), rotated_path(k));
    }
    (void)os::rename_replacing(path_, rotated_path(1));
    // Zeroed even when the reopen fails, so only a line longer than the cap on its own triggers
    // the next rotation and reopen attempt.
    written_ = 0;
    auto reopened = os::AppendFile::open(path_);
    if (reopened) {
        file_ = std::move(*reopened);
    }
}

}  // namespace nurvo::log
