/*
 * Reads file metadata with stat or lstat and lists a folder's entries, turning each stat result
 * into a FileInfo holding the type, size and modification time. Directory owns the open folder
 * stream, so it is closed on every return from list_directory. Entries are examined relative to
 * the open folder without following links, so a link is reported as a link.
 */
#include "core/os/file_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include "core/os/posix/last_error.h"
#include "core/support/utf8.h"

namespace nurvo::os {
namespace {

// Anything that is not a regular file, folder or link keeps FileInfo's default type; negative
// sizes and times before 1970 become 0.
FileInfo info_from(const struct stat& status) {
    FileInfo info;
    if (S_ISREG(status.st_mode)) {
        info.type = FileType::file;
    } else if (S_ISDIR(status.st_mode)) {
        info.type = FileType::directory;
    } else if (S_ISLNK(status.st_mode)) {
        info.type = FileType::link;
    }
    info.size_bytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    // For example, 1 s and 500'000'000 ns give 1500 ms.
    const std::int64_t modified_ms = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 +
                                     static_cast<std::int64_t>(status.st_mtim.tv_nsec) / 1'000'000;
    info.modified_ms = modified_ms > 0 ? modified_ms : 0;
    return info;
}

class Directory {
  public:
    explicit Directory(DIR* handle) noexcept : handle_(handle) {}
    ~Directory() {
        if (handle_ != nullptr) {
            ::closedir(handle_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const noexcept { return handle_; }

  private:
    DIR* handle_;
};

}  // namespace

Result<FileInfo> metadata(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return fail(last_error());
    }
    return info_from(status);
}

Result<FileInfo> metadata_no_follow(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return fail(last_error());
    }
    return info_from(status);
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& path) {
    Directory directory(::opendir(path.c_str()));
    if (directory.get() == nullptr) {
        return fail(last_error());
    }
    const int folder = ::dirfd(directory.get());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared first to tell
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return fail(last_error());
            }
            break;
        }
        // The folder's own "." and ".." entries are skipped.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry removed between readdir and fstatat is skipped instead of failing the whole
            // listing.
            if (errno == ENOENT) {
                continue;
            }
            return fail(last_error());
        }
        // Names go through utf8::replace_invalid, so a name that is not valid UTF-8 is not stored
        // byte for byte.
        entries.push_back(DirectoryEntry{utf8::replace_invalid(entry->d_name), info_from(status)});
    }
    return entries;
}

}  // namespace nurvo::os
