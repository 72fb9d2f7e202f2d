/*
 * Reads file type, size and modification time on Windows. A single path is read through a handle
 * opened only for its attributes; a folder's entries are read through a find search. Both routes
 * pass the raw attributes to info_from, which builds a FileInfo with Unix-epoch milliseconds.
 * Symbolic links and mount points count as links only when not followed; when followed, the handle
 * opens the target.
 */
#include "core/os/file_info.h"

#include <windows.h>

#include "core/os/win/handle.h"

#include "core/os/win/last_error.h"
#include "core/os/win/wide.h"
#include "core/support/time_conversions.h"

namespace nurvo::os {
namespace {

using win::Handle;

// Joins the FILETIME halves and converts the ticks with the shared helper into milliseconds since
// the Unix epoch.
std::int64_t unix_ms(FILETIME time) {
    return unix_ms_from_filetime((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                 time.dwLowDateTime);
}

// Only these two reparse tags make a link; other reparse points are reported as file or folder by
// their attributes.
bool is_link_tag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

FileInfo info_from(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME modified,
                   bool is_link) {
    FileInfo info;
    // A link takes precedence over a folder, so a folder symlink or junction is reported as a
    // link, not a directory.
    if (is_link) {
        info.type = FileType::link;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.type = FileType::directory;
    } else {
        info.type = FileType::file;
    }
    info.size_bytes = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    info.modified_ms = unix_ms(modified);
    return info;
}

enum class Links { follow, no_follow };

Result<FileInfo> query(const std::filesystem::path& path, Links links) {
    // Backup semantics lets folders open; no access right is needed to read attributes.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (links == Links::no_follow) {
        // Opens the reparse point itself rather than what it points at.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        return fail(last_error());
    }
    // Returns a default-built FileInfo without reading size or time.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return FileInfo{};  // a device such as NUL or CON
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle.get(), &information)) {
        return fail(last_error());
    }
    bool is_link = false;
    // The tag is fetched only for a reparse point opened without following; a followed path is
    // never reported as a link.
    if (links == Links::no_follow &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
            return fail(last_error());
        }
        is_link = is_link_tag(tag.ReparseTag);
    }
    return info_from(information.dwFileAttributes, information.nFileSizeHigh,
                     information.nFileSizeLow, information.ftLastWriteTime, is_link);
}

}  // namespace

Result<FileInfo> metadata(const std::filesystem::path& path) {
    return query(path, Links::follow);
}

Result<FileInfo> metadata_no_follow(const std::filesystem::path& path) {
    return query(path, Links::no_follow);
}

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& path) {
    // The pattern matches every name in the folder, including the dot entries, which the loop
    // skips.
    const std::filesystem::path pattern = path / L"*";
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<DirectoryEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        // A folder with no entry at all (a drive's empty root) reports "file not found".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            return entries;
        }
        return fail(last_error());
    }
    for (;;) {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") {
            // For a reparse point, the find data carries the reparse tag in dwReserved0.
            const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                                 is_link_tag(found.dwReserved0);
            entries.push_back(DirectoryEntry{
                win::narrow(name), info_from(found.dwFileAttributes, found.nFileSizeHigh,
                                             found.nFileSizeLow, found.ftLastWriteTime, is_link)});
        }
        // The search handle is closed both at the normal end and on failure. The code is read
        // before FindClose so that the close cannot change it.
        if (!::FindNextFileW(search, &found)) {
            const DWORD code = ::GetLastError();
            ::FindClose(search);
            if (code == ERROR_NO_MORE_FILES) {
                break;
            }
            return fail(error_from_code(code));
        }
    }
    return entries;
}

}  // namespace nurvo::os
