/*
 * Implements ReadableFile on Windows as a read-only handle that still lets others read, write and
 * delete. It is opened either plainly or with checks that it is a regular disk file, and then read
 * at explicit offsets. The stored FileHandle is the object's only state: size and positioned reads
 * use it, and close resets it.
 */
#include "core/os/readable_file.h"

#include <windows.h>

#include <algorithm>

#include "core/os/win/last_error.h"

namespace nurvo::os {

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail(last_error());
    }
    ReadableFile file;
    file.file_ = FileHandle(handle);
    return file;
}

Result<ReadableFile> ReadableFile::open_regular(const std::filesystem::path& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error is saved before GetFileAttributesW runs, since that call can overwrite the
        // last error.
        Error error = last_error();
        // A folder refuses the open itself ("access denied"): it is no file, not a forbidden one.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return fail("not a regular file", ErrorKind::invalid_input);
        }
        return fail(std::move(error));
    }
    ReadableFile file;
    file.file_ = FileHandle(handle);
    // Device names (NUL, COM1...) open a device, not a file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return fail("not a regular file", ErrorKind::invalid_input);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return fail(last_error());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail("not a regular file", ErrorKind::invalid_input);
    }
    return file;
}

bool ReadableFile::is_open() const noexcept {
    return file_.is_open();
}

Result<std::uint64_t> ReadableFile::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size)) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Loops until every byte is read, advancing the offset by each chunk. For example, 3 GiB from
// offset 0 takes reads of 1 GiB at 0, at 1 GiB and at 2 GiB.
Result<void> ReadableFile::read_exact_at(std::uint64_t offset,
                                         std::span<std::uint8_t> bytes) const {
    while (!bytes.empty()) {
        // A fresh OVERLAPPED on each pass carries the current offset, split into its low and high
        // halves.
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file_.get(), bytes.data(), chunk, &got, &position)) {
            // Both an end-of-file failure and a zero-byte read mean the file ended before the span
            // was filled, and either gives the end-of-file error.
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return fail(end_of_file_message);
            }
            return fail(last_error());
        }
        if (got == 0) {
            return fail(end_of_file_message);
        }
        bytes = bytes.subspan(got);
        offset += got;
    }
    return {};
}

void ReadableFile::close() noexcept {
    file_.reset();
}

}  // namespace nurvo::os
