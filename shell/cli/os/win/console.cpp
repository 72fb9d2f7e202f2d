/*
 * Implements the Windows console hooks. attach_parent_console first notes which standard handles
 * exist, then attaches to the parent's console. Only for a missing handle does it reopen the C
 * stream on CONIN$ or CONOUT$ and install a matching Win32 handle, so writers using either the C
 * runtime or GetStdHandle reach the console. binary_standard_streams flushes stdout and stderr,
 * then sets both to binary mode.
 */
#include "shell/cli/os/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace nurvo::cli::os {

namespace {

// Both null and INVALID_HANDLE_VALUE count as no handle.
bool has_handle(DWORD which) noexcept {
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void bind(DWORD which, const wchar_t* device, const wchar_t* mode, std::FILE* stream) noexcept {
    // When the C stream cannot be reopened, the Win32 handle is left alone too, so both views of
    // the stream still match.
    if (::_wfreopen(device, mode, stream) == nullptr) {
        return;
    }
    HANDLE handle =
        ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::SetStdHandle(which, handle);
    }
}

}  // namespace

void attach_parent_console() noexcept {
    // Looked at before attaching: a stream the parent redirected keeps its file or pipe.
    const bool input = has_handle(STD_INPUT_HANDLE);
    const bool output = has_handle(STD_OUTPUT_HANDLE);
    const bool error = has_handle(STD_ERROR_HANDLE);
    // Without a parent console to attach to, nothing is rebound and the streams stay as they were.
    if (::AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
        return;
    }
    if (!input) {
        bind(STD_INPUT_HANDLE, L"CONIN$", L"r", stdin);
    }
    if (!output) {
        bind(STD_OUTPUT_HANDLE, L"CONOUT$", L"w", stdout);
    }
    if (!error) {
        bind(STD_ERROR_HANDLE, L"CONOUT$", L"w", stderr);
    }
}

void binary_standard_streams() noexcept {
    // Buffered text is written out in the old mode before the switch.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace nurvo::cli::os
