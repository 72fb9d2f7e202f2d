/*
 * Implements the worker's operating-system calls on Windows through the process's standard handles
 * with WriteFile and ReadFile. Transfers go in bounded chunks that fit a DWORD, a broken pipe on
 * input counts as its end, and standard output cannot be watched, so its closing shows only as a
 * failed write. File identity compares the volume serial number and the 64-bit file index.
 */
#include "export/os/worker_os.h"

#include <windows.h>

namespace nurvo::exporter::os {

void lower_process_priority() noexcept {
    (void)SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);  // best effort
}

bool write_standard_output(std::string_view bytes) noexcept {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return false;
    }
    while (!bytes.empty()) {
        // Chunks of at most 0x10000000 bytes keep each length within a DWORD whatever the size of
        // the view.
        const DWORD chunk =
            bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A call that succeeds yet writes nothing would loop forever, so it also counts as
        // failure.
        if (WriteFile(output, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

InputRead read_standard_input(std::span<std::uint8_t> buffer) noexcept {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // With no input handle at all, input reads as ended rather than failed.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return {InputEvent::end};
    }
    // Each read asks for at most 0x10000 bytes, which fits a DWORD.
    const DWORD want = buffer.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (ReadFile(input, buffer.data(), want, &got, nullptr) == 0) {
        // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: the end of the input.
        return {GetLastError() == ERROR_BROKEN_PIPE ? InputEvent::end : InputEvent::failed};
    }
    if (got == 0) {
        return {InputEvent::end};
    }
    return {InputEvent::data, got};
}

void end_on_request(std::function<void()>) {
    // A worker started without a console gets no console events; its parent ends it outright
    // (TerminateProcess) and removes its temporary.
}

bool wait_until_output_closed() noexcept {
    return false;  // a failed write of the next line ends the worker instead
}

namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
};

bool identity_of(const std::filesystem::path& path, FileIdentity& out) noexcept {
    // Access 0 asks only for the file's attributes, the share flags let others keep it open in any
    // way, and FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    // out is filled even when the query fails; the returned flag tells the caller not to use it.
    out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
}

}  // namespace

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    FileIdentity first;
    FileIdentity second;
    if (!identity_of(a, first) || !identity_of(b, second)) {
        return false;
    }
    // The volume plus both halves of the file index name one file on that volume.
    return first.volume == second.volume && first.high == second.high && first.low == second.low;
}

void end_process(int status) noexcept {
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace nurvo::exporter::os
