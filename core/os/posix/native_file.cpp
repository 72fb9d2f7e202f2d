#include "core/os/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/os/posix/last_error.h"

namespace nurvo::os::native {
namespace {

int open_flags(OpenMode mode) {
    switch (mode) {
        case OpenMode::append:
            return O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
        case OpenMode::create:
            return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        case OpenMode::create_new:
            return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
        case OpenMode::truncate_existing:
            // O_NONBLOCK changes nothing for a regular file's writes; it only keeps a pipe put in
            // the file's place from holding the open until a reader comes.
            return O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
        case OpenMode::read:
            return O_RDONLY | O_CLOEXEC;
        case OpenMode::read_regular:
            // O_NONBLOCK: a pipe put in the file's place would otherwise hold the open until a
            // writer comes. It changes nothing for a regular file's reads.
            return O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    }
    return O_RDONLY | O_CLOEXEC;
}

// Calls `call` (a read or write giving ssize_t) again while a signal interrupts it.
template <class Call>
Result<std::size_t> retrying_interrupted(const Call& call) {
    for (;;) {
        const ssize_t done = call();
        if (done >= 0) {
            return static_cast<std::size_t>(done);
        }
        if (errno != EINTR) {
            return fail(last_error());
        }
    }
}

// The file's type and size, as fstat tells them.
Result<struct stat> status_of(const FileHandle& file) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return fail(last_error());
    }
    return info;
}

}  // namespace

Result<FileHandle> open_file(const std::filesystem::path& path, OpenMode mode) {
    const int fd = ::open(path.c_str(), open_flags(mode), 0644);
    if (fd < 0) {
        return fail(last_error());
    }
    return FileHandle(fd);
}

Result<bool> is_regular_disk_file(const FileHandle& file) {
    return status_of(file).map([](const struct stat& info) { return S_ISREG(info.st_mode); });
}

Result<std::uint64_t> size_of(const FileHandle& file) {
    return status_of(file).map(
        [](const struct stat& info) { return static_cast<std::uint64_t>(info.st_size); });
}

std::optional<std::filesystem::path> current_path(const FileHandle& file) {
    Result<struct stat> info = status_of(file);
    if (!info || info->st_nlink == 0) {
        return std::nullopt;  // removed: the name /proc gives ends in " (deleted)"
    }
    std::error_code error;
    std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.get()), error);
    if (error || !path.is_absolute()) {
        return std::nullopt;  // no /proc here
    }
    return path;
}

Result<std::size_t> write_some(const FileHandle& file, std::span<const char> bytes) {
    return retrying_interrupted([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
}

Result<std::size_t> read_some(const FileHandle& file, std::span<char> bytes) {
    return retrying_interrupted([&] { return ::read(file.get(), bytes.data(), bytes.size()); });
}

Result<std::size_t> read_some_at(const FileHandle& file, std::uint64_t offset,
                                 std::span<std::uint8_t> bytes) {
    return retrying_interrupted([&] {
        return ::pread(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    });
}

}  // namespace nurvo::os::native
