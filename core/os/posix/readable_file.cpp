#include "core/os/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/os/posix/last_error.h"

namespace nurvo::os {

ReadableFile::~ReadableFile() {
    close();
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(last_error());
    }
    ReadableFile file;
    file.fd_ = fd;
    return file;
}

bool ReadableFile::is_open() const noexcept {
    return fd_ >= 0;
}

Result<std::uint64_t> ReadableFile::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(info.st_size);
}

Result<void> ReadableFile::read_exact_at(std::uint64_t offset,
                                         std::span<std::uint8_t> bytes) const {
    while (!bytes.empty()) {
        ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_error());
        }
        if (got == 0) {
            return fail(end_of_file_message);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

void ReadableFile::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace nurvo::os
