#pragma once
// The small file shim: the few file operations the core needs, with a POSIX half and a Win32
// half. Paths are std::filesystem::path; build them from UTF-8 with os::path_from_utf8.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/os/file_handle.h"
#include "core/support/result.h"

namespace nurvo::os {

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// A file opened for appending: every write lands at the end. Shared with others for reading,
// writing and deletion, so it can be renamed or removed while open.
class AppendFile {
  public:
    AppendFile() noexcept = default;
    // Opens, creating the file when missing.
    static Result<AppendFile> open(const std::filesystem::path& path);

    bool is_open() const noexcept;
    Result<std::uint64_t> size() const;
    // Writes all of `bytes`, continuing partial writes and retrying interrupted ones.
    Result<void> write_all(std::string_view bytes);
    void close() noexcept;

  private:
    explicit AppendFile(FileHandle file) noexcept : file_(std::move(file)) {}

    FileHandle file_;
};

// A file created for writing from its start: an existing file is truncated. Not shared for
// writing while open. Dropping it closes without reporting; call close() to learn of a failure.
class OutputFile {
  public:
    OutputFile() noexcept = default;
    static Result<OutputFile> create(const std::filesystem::path& path);
    // Creates a new file and fails with an already_exists error when anything is at `path`:
    // the name is taken in one step, so two writers can never share the file.
    static Result<OutputFile> create_new(const std::filesystem::path& path);
    // Opens the file already at `path` and empties it; never creates one: a missing file fails
    // with a not_found error. For a writer that must not bring back a name someone removed.
    static Result<OutputFile> open_existing(const std::filesystem::path& path);

    bool is_open() const noexcept;
    // Writes all of `bytes`, continuing partial writes and retrying interrupted ones.
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    // Moves the write position to `offset` bytes from the start, so a header can be patched
    // after the body is written.
    Result<void> seek(std::uint64_t offset);
    // The write position: after a failed write it tells how much of it reached the file.
    Result<std::uint64_t> position() const;
    // Cuts (or extends) the file to `size` bytes; the write position stays.
    Result<void> truncate(std::uint64_t size);
    // Forces the written data to the disk (fsync, FlushFileBuffers).
    Result<void> sync();
    // Where the file is now, after a rename of it or of a folder above it while it was open;
    // none where the system cannot tell or the file has no name any more.
    std::optional<std::filesystem::path> current_path() const;
    // Starts writing `length` bytes from `offset` to the disk without waiting for them, so that
    // a later sync has less left to do (Linux's sync_file_range). Where the system has no such
    // call it does nothing; sync stays what makes the data durable.
    Result<void> start_writeback(std::uint64_t offset, std::uint64_t length);
    Result<void> close();

  private:
    explicit OutputFile(FileHandle file) noexcept : file_(std::move(file)) {}

    FileHandle file_;
};

// The whole content of a file. A missing file or folder on the path is ErrorKind::not_found.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file, writes all of `bytes` and flushes them to the disk before
// closing it, so that a rename which then puts the file in place cannot expose stale content
// after a power cut.
Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename just made in it) to the disk. Windows journals them, and
// renames there are written through, so there it has nothing to do.
Result<void> flush_directory(const std::filesystem::path& folder);

Result<void> make_directories(const std::filesystem::path& path);
// Renames, replacing a file already at `to`; on Windows the move is written through.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames over `to` like rename_replacing, for a file that readers open now and then: on
// Windows a reader that holds `to` open makes the replacement fail with "access denied", so
// that failure is retried for up to about 2 s.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames without ever replacing: when something is already at `to` this fails with an
// already_exists error and both names stay as they were. The check and the rename are one step,
// so a file another writer puts at `to` meanwhile is never overwritten. On Windows the move is
// written through.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void> remove_file(const std::filesystem::path& path);

// The message of the last operating-system error, as "<text> (os error N)".
std::string os_error_message(int code);

}  // namespace nurvo::os
