/*
 * Turns errno values into Error values and carries out the POSIX side of file work: seeking,
 * truncating and syncing an output file, closing handles, flushing a folder, and renaming or
 * removing files. Each failure comes back as an Error built from errno at the moment of the failed
 * call.
 */
#include "core/os/file.h"
#include "core/os/posix/last_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace nurvo::os {

// ENOENT and ENOTDIR become not_found, EEXIST becomes already_exists, and any other code becomes
// other; the message carries the system text and the number.
Error error_from_errno(int code) {
    ErrorKind kind = ErrorKind::other;
    // A regular file where a folder of the path should be: the folder is missing.
    if (code == ENOENT || code == ENOTDIR) {
        kind = ErrorKind::not_found;
    } else if (code == EEXIST) {
        kind = ErrorKind::already_exists;
    }
    return Error{os_error_message(code), kind};
}

Error last_error() {
    return error_from_errno(errno);
}

// Paths hold narrow bytes here, so UTF-8 text passes through unchanged in both directions.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(utf8);
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return path.string();
}

std::string os_error_message(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    // The result has the form "<system text> (os error 2)" for code 2.
    return fmt::format("{} (os error {})", text, code);
}

Result<void> OutputFile::seek(std::uint64_t offset) {
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return fail(last_error());
    }
    return {};
}

Result<std::uint64_t> OutputFile::position() const {
    const off_t at = ::lseek(file_.get(), 0, SEEK_CUR);
    if (at < 0) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(at);
}

Result<void> OutputFile::truncate(std::uint64_t size) {
    if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> OutputFile::sync() {
    if (::fsync(file_.get()) != 0) {
        return fail(last_error());
    }
    return {};
}

// Only starts writing the range out, without waiting or flushing metadata; sync is the call that
// waits until the data is on disk.
Result<void> OutputFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
    if (::sync_file_range(file_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE) != 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> FileHandle::close() noexcept {
    // The handle is set to none before close runs, so a second call finds none and succeeds
    // without closing anything.
    if (native_ == none) {
        return {};
    }
    const int result = ::close(std::exchange(native_, none));
    if (result != 0 && errno != EINTR) {  // after EINTR the descriptor is gone all the same
        return fail(last_error());
    }
    return {};
}

Result<void> flush_directory(const std::filesystem::path& folder) {
    // The FileHandle owns the descriptor, so it is closed on every return, including when fsync
    // fails.
    FileHandle directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return fail(last_error());
    }
    // An fsync on the folder makes the renames and new entries in it durable.
    if (::fsync(directory.get()) != 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces an existing target in a single step.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename_replacing(from, to);  // readers never stand in the way here
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return fail(last_error());
    }
    return {};
}

}  // namespace nurvo::os
