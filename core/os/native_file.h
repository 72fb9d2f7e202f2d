#pragma once
// The few file operations each OS half supplies (posix/native_file.cpp, win/native_file.cpp).
// The file classes' portable logic (whole writes, exact reads, whole-file reads) is written once
// on top of them, so each half holds only its system calls.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/os/file_handle.h"
#include "core/support/result.h"

namespace nurvo::os::native {

enum class OpenMode {
    // Writing at the end, the file created when missing; shared for reading, writing and
    // deletion, so it can be renamed or removed while open.
    append,
    // Writing from the start, an existing file truncated; not shared for writing.
    create,
    // Like create, but anything already at the path fails it with an already_exists error.
    create_new,
    // Writing from the start, the existing file truncated; a missing file fails it (never made)
    // with a not_found error, and a pipe with no reader fails it instead of holding the open.
    truncate_existing,
    // Reading; shared for reading, writing and deletion.
    read,
    // Like read, but never waiting for a pipe's other end; a folder that refuses the open fails
    // with not_a_regular_file().
    read_regular,
};

Result<FileHandle> open_file(const std::filesystem::path& path, OpenMode mode);

// Whether an open file is a regular file on a disk: not a folder, device, pipe or socket.
Result<bool> is_regular_disk_file(const FileHandle& file);

Result<std::uint64_t> size_of(const FileHandle& file);

// One write at the write position: how many of `bytes` it took (a large buffer may be taken in
// part). Interrupted writes are retried.
Result<std::size_t> write_some(const FileHandle& file, std::span<const char> bytes);

// One read at the read position: how many bytes it gave, 0 at the end of the file. Interrupted
// reads are retried.
Result<std::size_t> read_some(const FileHandle& file, std::span<char> bytes);

// One read at `offset`: how many bytes it gave, 0 at or past the end of the file. Interrupted
// reads are retried.
Result<std::size_t> read_some_at(const FileHandle& file, std::uint64_t offset,
                                 std::span<std::uint8_t> bytes);

// Where the open file is now: its path after a rename of it or of a folder above it (Linux: the
// name /proc gives its descriptor; Windows: the handle's final path). None where the system
// cannot tell, and for a file that no longer has a name.
std::optional<std::filesystem::path> current_path(const FileHandle& file);

// The failure of ReadableFile::open_regular for anything but a regular file on a disk.
Error not_a_regular_file();

}  // namespace nurvo::os::native
