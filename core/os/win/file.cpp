/*
 * Holds the Windows side of the file layer. Win32 error codes become Error values carrying a kind
 * and the system's message, and paths convert between UTF-8 and wide form. OutputFile and
 * FileHandle operations map onto handle calls. Renames use MoveFileExW with write-through, so the
 * folder flush has nothing to do here. replace_file repeats the same move while another process
 * briefly holds the target. Failures are reported through fail with the error code read right
 * after the failing call.
 */
#include "core/os/file.h"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "core/os/win/last_error.h"
#include "core/os/win/wide.h"

namespace nurvo::os {
namespace {

// Maps Win32 codes onto the few kinds callers branch on. Missing drives and network names also
// count as not found; any other code is other.
ErrorKind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ErrorKind::not_found;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ErrorKind::already_exists;
        default:
            return ErrorKind::other;
    }
}

}  // namespace

Error error_from_code(std::uint32_t code) {
    return Error{os_error_message(static_cast<int>(code)), kind_of(code)};
}

Error last_error() {
    return error_from_code(::GetLastError());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(win::widen(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return win::narrow(path.native());
}

// Asks the system for the message text into a buffer the system allocates, which LocalFree
// releases.
std::string os_error_message(int code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // Trims trailing line breaks, spaces and periods so the code can follow in parentheses:
    // "X.\r\n" for code N becomes "X (os error N)".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    // When the system knows no text for the code, the number is shown in its place.
    if (text.empty()) {
        return fmt::format("error {} (os error {})", code, code);
    }
    return fmt::format("{} (os error {})", win::narrow(text), code);
}

Result<void> OutputFile::seek(std::uint64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    // Sets the pointer to an absolute offset from the file's start; the new position is not read
    // back.
    if (!::SetFilePointerEx(file_.get(), distance, nullptr, FILE_BEGIN)) {
        return fail(last_error());
    }
    return {};
}

Result<std::uint64_t> OutputFile::position() const {
    LARGE_INTEGER at{};
    // A zero move relative to the current position reads the pointer without changing it.
    if (!::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &at, FILE_CURRENT)) {
        return fail(last_error());
    }
    return static_cast<std::uint64_t>(at.QuadPart);
}

Result<void> OutputFile::truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    // The current position is saved first so that cutting the file does not change where the next
    // write goes.
    if (!::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &at, FILE_CURRENT)) {
        return fail(last_error());
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the file pointer; the pointer is put back afterwards.
    if (!::SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(file_.get()) || !::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) {
        return fail(last_error());
    }
    return {};
}

Result<void> OutputFile::sync() {
    if (!::FlushFileBuffers(file_.get())) {
        return fail(last_error());
    }
    return {};
}

Result<void> OutputFile::start_writeback(std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    return {};  // Windows offers no call that starts a range's write without waiting for it
}

Result<void> FileHandle::close() noexcept {
    // Closing twice does nothing. The handle is swapped for `none` before CloseHandle runs, so
    // even a failed close leaves the object closed.
    if (native_ == none) {
        return {};
    }
    if (!::CloseHandle(std::exchange(native_, none))) {
        return fail(last_error());
    }
    return {};
}

// Nothing to flush, because the renames in this layer are written through.
Result<void> flush_directory(const std::filesystem::path&) {
    return {};
}

// Write-through makes the move reach the disk before the call returns, so an existing target is
// replaced in one step.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(last_error());
    }
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Every 10 ms at first, as a reader usually lets go at once; then every 100 ms, as one
    // descheduled on a busy machine or a virus scanner may hold the file for longer.
    constexpr DWORD give_up_after_ms = 2000;
    // Only access-denied and sharing violations are retried, the errors of a target still open
    // elsewhere; any other error fails at once, built from the saved code.
    DWORD waited_ms = 0;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        const DWORD code = ::GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            waited_ms >= give_up_after_ms) {
            return fail(Error{os_error_message(static_cast<int>(code)), kind_of(code)});
        }
        // Attempts 1 to 20 wait 10 ms each, 200 ms in all, and later attempts wait 100 ms. The
        // total is checked before sleeping, so the 39th failing attempt gives up after 200 + 18 ×
        // 100 = 2000 ms.
        const DWORD pause_ms = attempt <= 20 ? 10 : 100;
        ::Sleep(pause_ms);
        waited_ms += pause_ms;
    }
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) {
        return fail(last_error());
    }
    return {};
}

}  // namespace nurvo::os
