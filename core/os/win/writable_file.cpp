/*
 * Owns one Win32 file handle opened for writing, with nullptr meaning closed. create opens the
 * file. A move hands the handle over and leaves the source closed. The destructor and close
 * release the handle only while it is open. write_all, seek and flush_to_disk report the system's
 * last error through Result when their call fails.
 */
#include "core/os/writable_file.h"

#include <windows.h>

#include <algorithm>

#include "core/os/win/last_error.h"

namespace nurvo::os {

WritableFile::~WritableFile() {
    close();
}

WritableFile::WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    // Self-move is skipped, because closing first would release the very handle that is then taken
    // over.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Result<WritableFile> WritableFile::create(const std::filesystem::path& path) {
    // CREATE_ALWAYS makes a new file or empties an existing one. While it is open, other handles
    // may still read or delete it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return fail(last_error());
    }
    WritableFile file;
    file.handle_ = handle;
    return file;
}

bool WritableFile::is_open() const noexcept {
    return handle_ != nullptr;
}

Result<void> WritableFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Each WriteFile call gets at most 2^30 bytes, so the count fits a DWORD; a 3 GiB buffer
        // goes out as three 1 GiB chunks.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
            return fail(last_error());
        }
        // A partial write only advances the span, and the loop sends the rest.
        bytes = bytes.subspan(written);
    }
    return {};
}

Result<void> WritableFile::seek(std::uint64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN)) {
        return fail(last_error());
    }
    return {};
}

Result<void> WritableFile::flush_to_disk() {
    if (!::FlushFileBuffers(handle_)) {
        return fail(last_error());
    }
    return {};
}

void WritableFile::close() noexcept {
    if (handle_ != nullptr) {
        ::CloseHandle(handle_);
        handle_ = nullptr;
    }
}

}  // namespace nurvo::os
