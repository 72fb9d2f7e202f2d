// The Discord client's pipes on Windows: "\\.\pipe\discord-ipc-{n}", opened for reading and
// writing, owner-checked, and switched to non-blocking byte mode.
#include <windows.h>

#include <string>

#include "core/os/file.h"
#include "core/os/file_handle.h"
#include "ipc/win/user_sid.h"
#include "shell/discord/pipe_opener.h"

namespace nurvo::discord {
namespace {

// Only a missing pipe maps to not_found, so an absent client index can be told apart from other
// failures; every other code becomes other, carrying the system's message for that code.
Error windows_error(DWORD code) {
    const ErrorKind kind = code == ERROR_FILE_NOT_FOUND ? ErrorKind::not_found : ErrorKind::other;
    return Error{os::os_error_message(static_cast<int>(code)), kind};
}

class PipeByteStream final : public ByteStream {
  public:
    explicit PipeByteStream(os::FileHandle pipe) noexcept : pipe_(std::move(pipe)) {}

    Result<std::size_t> try_read(std::span<char> into) override {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so a larger span is filled with at most MAXDWORD bytes per
        // call.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
        if (!::ReadFile(pipe_.get(), into.data(), wanted, &got, nullptr)) {
            const DWORD code = ::GetLastError();
            // A broken pipe means the client closed its end; it is reported as a zero-byte read
            // rather than as an error.
            if (code == ERROR_BROKEN_PIPE) {
                return 0;
            }
            return fail(windows_error(code));
        }
        return static_cast<std::size_t>(got);
    }

    Result<std::size_t> bytes_waiting() override {
        DWORD waiting = 0;
        // Peeks without consuming anything, returning only the count of bytes already waiting in
        // the pipe.
        if (!::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &waiting, nullptr)) {
            return fail(windows_error(::GetLastError()));
        }
        return static_cast<std::size_t>(waiting);
    }

    Result<std::size_t> try_write(std::string_view bytes) override {
        DWORD moved = 0;
        // As with reads, one call moves at most MAXDWORD bytes, and the count actually written is
        // returned as is, so it may be short.
        const DWORD length = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        if (!::WriteFile(pipe_.get(), bytes.data(), length, &moved, nullptr)) {
            return fail(windows_error(::GetLastError()));
        }
        return static_cast<std::size_t>(moved);
    }

    void close() noexcept override { pipe_.reset(); }

  private:
    os::FileHandle pipe_;
};

class NamedPipeOpener final : public PipeOpener {
  public:
    tl::expected<std::unique_ptr<ByteStream>, OpenFailure> open(unsigned index) override {
        const std::wstring path = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        // The client may identify us but never act as us.
        HANDLE opened =
            ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            return skip(windows_error(::GetLastError()));
        }
        // From here the handle is held by the FileHandle, so each early return below drops it with
        // the wrapper.
        os::FileHandle pipe(opened);
        // A pipe whose owner fails the check is refused like one that could not be opened: both
        // are skips, with the failure's flag false.
        if (auto owner = ipc::win::check_pipe_owner(pipe.get()); !owner) {
            return skip(std::move(owner.error()));
        }
        // Byte read mode with PIPE_NOWAIT makes ReadFile and WriteFile return at once instead of
        // waiting for data or room.
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
            // Only this failure sets the flag true, since it comes after an existing,
            // owner-checked pipe was found.
            return tl::unexpected(OpenFailure{windows_error(::GetLastError()), true});
        }
        return std::make_unique<PipeByteStream>(std::move(pipe));
    }

  private:
    static tl::unexpected<OpenFailure> skip(Error error) {
        return tl::unexpected(OpenFailure{std::move(error), false});
    }
};

}  // namespace

// Each call returns a new opener; the opener keeps no state between opens.
std::unique_ptr<PipeOpener> native_pipe_opener() {
    return std::make_unique<NamedPipeOpener>();
}

}  // namespace nurvo::discord
