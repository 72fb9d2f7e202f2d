/*
 * Owns a POSIX descriptor opened for writing, with -1 meaning closed. create opens and truncates
 * the file, and the write, seek and sync calls act on that descriptor. Moves hand the descriptor
 * over, so only one object ever closes it.
 */
#include "core/os/writable_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>

#include "core/os/posix/last_error.h"

namespace nurvo::os {

WritableFile::~WritableFile() {
    close();
}

// The source is left at -1 so that its destructor does not close the descriptor now owned here.
WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    // Self-assignment is skipped, since closing first would close the very descriptor about to be
    // kept.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<WritableFile> WritableFile::create(const std::filesystem::path& path) {
    // The mode 0644 applies before the umask; O_CLOEXEC keeps the descriptor out of programs this
    // process starts.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(last_error());
    }
    WritableFile file;
    file.fd_ = fd;
    return file;
}

bool WritableFile::is_open() const noexcept {
    return fd_ >= 0;
}

Result<void> WritableFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(last_error());
        }
        // A short write advances the span and writes the rest: 10 bytes with 4 written leave 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> WritableFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return fail(last_error());
    }
    return {};
}

Result<void> WritableFile::flush_to_disk() {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) {
            return fail(last_error());
        }
    }
    return {};
}

void WritableFile::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace nurvo::os
