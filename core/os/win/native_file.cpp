/*
 * Provides the Win32 versions of the native file primitives: opening by mode, checking for a
 * regular disk file, size, current path, and single read or write calls. Each OpenMode maps
 * through create_arguments onto CreateFileW's access, sharing, disposition and flags. Writers stop
 * others from writing while still letting them read and delete. Each read or write issues one
 * system call capped at 1 GiB and returns how many bytes moved, so callers loop for the rest.
 */
#include "core/os/native_file.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/os/win/last_error.h"

namespace nurvo::os::native {
namespace {

// One read or write covers at most 1 GiB: its count is a DWORD.
DWORD chunk_of(std::size_t size) {
    // For example, a 3 GiB span moves at most 1073741824 bytes in one call.
    return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

// Holds the four CreateFileW arguments that differ between open modes.
struct CreateArguments {
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

CreateArguments create_arguments(OpenMode mode) {
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD share_but_writing = FILE_SHARE_READ | FILE_SHARE_DELETE;
    switch (mode) {
        // Append asks only for append access, so writes land at the end of the file, and it
        // creates the file if it is missing.
        case OpenMode::append:
            return {FILE_APPEND_DATA, share_all, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL};
        case OpenMode::create:
            // create replaces or empties an existing file, create_new fails when the file exists,
            // and truncate_existing fails when it is missing.
            return {GENERIC_WRITE, share_but_writing, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL};
        case OpenMode::create_new:
            return {GENERIC_WRITE, share_but_writing, CREATE_NEW, FILE_ATTRIBUTE_NORMAL};
        case OpenMode::truncate_existing:
            return {GENERIC_WRITE, share_but_writing, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL};
        case OpenMode::read:
            return {GENERIC_READ, share_all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
        case OpenMode::read_regular:
            // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
            return {GENERIC_READ, share_all, OPEN_EXISTING, 0};
    }
    // Reached only for a value outside the enum; it falls back to plain reading.
    return {GENERIC_READ, share_all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL};
}

// Returns false when the attributes cannot be read, so a missing path does not count as a folder.
bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Result<FileHandle> open_file(const std::filesystem::path& path, OpenMode mode) {
    const CreateArguments arguments = create_arguments(mode);
    HANDLE handle = ::CreateFileW(path.c_str(), arguments.access, arguments.share, nullptr,
                                  arguments.disposition, arguments.flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The error is saved first because is_folder makes another call that can overwrite the
        // last error.
        Error error = last_error();
        // A folder refuses the open itself ("access denied"): it is no file, not a forbidden one.
        if (mode == OpenMode::read_regular && is_folder(path)) {
            return fail(not_a_regular_file());
        }
        return fail(std::move(error));
    }
    return FileHandle(handle);
}

// Directories and non-disk handles are not regular files. Failing to read the information is an
// error rather than false.
Result<bool> is_regular_disk_file(const FileHandle& file) {
    // Device names (NUL, COM1...) open a device, not a file.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return fail(last_error());
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::uint64_t> size_of(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Asks for the normalized DOS-style path of the open handle, retrying with the size the system
// reports when MAX_PATH is too short.
std::optional<std::filesystem::path> current_path(const FileHandle& file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file.get(), path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        // A length below the buffer size is the path without its terminator. Otherwise it is the
        // size needed, and the call runs again.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length);  // the length needed, with the terminator
    }
    // The plain forms of "\\?\C:\..." and "\\?\UNC\server\share\...".
    constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
    constexpr std::wstring_view local = L"\\\\?\\";
    // For example, \\?\UNC\server\share\a becomes \\server\share\a and \\?\C:\a becomes C:\a. The
    // UNC prefix is tested first because it also starts with the local one.
    if (path.starts_with(unc)) {
        path.replace(0, unc.size(), L"\\\\");
    } else if (path.starts_with(local)) {
        path.erase(0, local.size());
    }
    return std::filesystem::path(path);
}

Result<std::size_t> write_some(const FileHandle& file, std::span<const char> bytes) {
    DWORD written = 0;
    // Makes one WriteFile call; a short count is returned as it is, not retried.
    if (!::WriteFile(file.get(), bytes.data(), chunk_of(bytes.size()), &written, nullptr)) {
        return fail(last_error());
    }
    return static_cast<std::size_t>(written);
}

Result<std::size_t> read_some(const FileHandle& file, std::span<char> bytes) {
    DWORD got = 0;
    // On a synchronous handle, reading at the end succeeds with zero bytes, which is returned as
    // zero.
    if (!::ReadFile(file.get(), bytes.data(), chunk_of(bytes.size()), &got, nullptr)) {
        return fail(last_error());
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> read_some_at(const FileHandle& file, std::uint64_t offset,
                                 std::span<std::uint8_t> bytes) {
    // The 64-bit offset is split into OVERLAPPED's low and high halves: 0x100000010 gives Offset
    // 0x10 and OffsetHigh 1.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data(), chunk_of(bytes.size()), &got, &position)) {
        // A read starting at or beyond the end fails with ERROR_HANDLE_EOF, which is turned into
        // zero bytes.
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return 0;  // at or past the end
        }
        return fail(last_error());
    }
    return static_cast<std::size_t>(got);
}

}  // namespace nurvo::os::native
