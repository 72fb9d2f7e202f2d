/*
 * Opens files for reading and reads exact byte ranges at given offsets with pread, which leaves
 * the file position unchanged. open_regular also turns away anything that is not a regular file
 * once it is open.
 */
#include "core/os/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/os/posix/last_error.h"

namespace nurvo::os {

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(last_error());
    }
    ReadableFile file;
    file.file_ = FileHandle(fd);
    return file;
}

Result<ReadableFile> ReadableFile::open_regular(const std::filesystem::path& path) {
    // O_NONBLOCK: a pipe put in the file's place would otherwise hold the open until a writer
    // comes. It changes nothing for a regular file's reads.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(last_error());
    }
    ReadableFile file;
    // The handle owns the descriptor before fstat runs, so a failed fstat or a file that is not
    // regular still closes it when the file is dropped.
    file.file_ = FileHandle(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(last_error());
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder or a pipe can pass the open and is only turned away here, with an invalid_input
        // error.
        return fail("not a regular file", ErrorKind::invalid_input);
    }
    return file;
}

bool ReadableFile::is_open() const noexcept {
    return file_.is_open();
}

Result<std::uint64_t> ReadableFile::size() const {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(info.st_size);
}

Result<void> ReadableFile::read_exact_at(std::uint64_t offset,
                                         std::span<std::uint8_t> bytes) const {
    // The loop is needed because pread may return fewer bytes than asked; each pass advances the
    // offset and shrinks the span by what it got.
    while (!bytes.empty()) {
        ssize_t got = ::pread(file_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_error());
        }
        // Getting 0 before the span is filled means the file ends inside the range: asking for 10
        // bytes at offset 95 of a 100-byte file reads 5, then gets 0 and fails.
        if (got == 0) {
            return fail(end_of_file_message);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

void ReadableFile::close() noexcept {
    file_.reset();
}

}  // namespace nurvo::os
