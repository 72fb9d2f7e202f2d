#pragma once
// What the file system knows about a path, and the entries of a folder, with the facts the
// library needs: kind, size and last-write time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/support/result.h"

namespace nurvo::os {

enum class FileType : std::uint8_t {
    file,
    directory,
    link,   // a symbolic link; on Windows also a junction (mount point)
    other,  // devices, pipes, sockets
};

struct FileInfo {
    FileType type = FileType::other;
    std::uint64_t size_bytes = 0;
    // Last-write time in milliseconds since 1970-01-01 00:00 UTC; 0 for earlier times.
    std::int64_t modified_ms = 0;
};

// Follows links to what they point at; a link that leads nowhere is an error.
Result<FileInfo> metadata(const std::filesystem::path& path);
// The entry itself: a link is reported as FileType::link with its own size and time.
Result<FileInfo> metadata_no_follow(const std::filesystem::path& path);

struct DirectoryEntry {
    std::string name;  // UTF-8; what cannot be converted is replaced by U+FFFD
    FileInfo info;     // the entry itself, links not followed
};

// The entries of a folder in the order the file system gives them, without "." and "..".
// Entries that vanish while the folder is read are left out; any other failure to read an
// entry fails the listing.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& path);

}  // namespace nurvo::os
