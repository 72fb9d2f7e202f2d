#include "core/os/child_process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/os/file.h"
#include "core/os/native_file.h"
#include "core/os/win/last_error.h"
#include "core/os/win/wide.h"

namespace nurvo::os {

struct ChildProcess::State {
    FileHandle process;
    FileHandle thread;
    DWORD id = 0;
    std::mutex mutex;  // guards the fields below
    bool waited = false;
    int exit_code = -1;
};

namespace {

Result<FileHandle> open_null_device() {
    HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) {
        return fail(last_error());
    }
    return FileHandle(null_device);
}

Result<void> make_inheritable(const FileHandle& handle) {
    if (!::SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return fail(last_error());
    }
    return {};
}

// The attribute list naming the only handles the child inherits.
class HandleList {
  public:
    HandleList() = default;
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() {
        if (initialized_) {
            ::DeleteProcThreadAttributeList(list());
        }
    }

    Result<void> set(std::vector<HANDLE> handles) {
        handles_ = std::move(handles);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return fail(last_error());
        }
        initialized_ = true;
        if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                         nullptr)) {
            return fail(last_error());
        }
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() noexcept {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

  private:
    std::vector<char> storage_;
    std::vector<HANDLE> handles_;  // must outlive the list
    bool initialized_ = false;
};

}  // namespace

Result<std::size_t> PipeReader::read(std::span<char> buffer) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30));
    if (!::ReadFile(handle_.get(), buffer.data(), wanted, &got, nullptr)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_BROKEN_PIPE) {
            return 0;  // the writer has closed its end
        }
        return fail(error_from_code(code));
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> PipeWriter::write_some(std::span<const char> bytes) {
    return native::write_some(handle_, bytes);
}

// Both ends are created non-inheritable; only the child's ends are marked inheritable, just for
// the spawn, and the spawn names them in its handle list, so no other child ever gets them.
Result<ChildProcess::Pipe> ChildProcess::make_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
        return fail(last_error());
    }
    return Pipe{FileHandle(read_end), FileHandle(write_end)};
}

Result<ChildProcess::StatePointer> ChildProcess::spawn(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments,
                                                       const FileHandle& input,
                                                       const FileHandle& output) {
    auto null_device = open_null_device();
    if (!null_device) {
        return fail(std::move(null_device.error()));
    }
    const FileHandle& error_end = *null_device;
    for (const FileHandle* end : {&input, &output, &error_end}) {
        if (auto marked = make_inheritable(*end); !marked) {
            return fail(std::move(marked.error()));
        }
    }
    HandleList inherited;
    if (auto set = inherited.set({input.get(), output.get(), error_end.get()}); !set) {
        return fail(std::move(set.error()));
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = error_end.get();
    startup.lpAttributeList = inherited.list();

    // The child talks only through its pipes, so it gets no console at all: a console, even one
    // without a window, is a conhost process of its own, and under Wine a child ended while it
    // sets that up leaves the conhost running, holding this process's standard error.
    std::wstring command_line = win::widen(windows_command_line(path_to_utf8(program), arguments));
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &info)) {
        return fail(last_error());
    }
    StatePointer state(new State());
    state->process = FileHandle(info.hProcess);
    state->thread = FileHandle(info.hThread);
    state->id = info.dwProcessId;
    return state;
}

void ChildProcess::StateDeleter::operator()(State* state) const noexcept {
    delete state;
}

// A child without a console has no request to end that it could answer: both endings are
// TerminateProcess, and the parent removes what the child leaves.
Result<void> ChildProcess::end(Ending) {
    // The handle keeps the process object, so this never reaches another process.
    if (!::TerminateProcess(state_->process.get(), 1)) {
        const DWORD code = ::GetLastError();
        DWORD exit_code = 0;
        // Access is denied to a process that has already ended: that is done.
        if (::GetExitCodeProcess(state_->process.get(), &exit_code) && exit_code != STILL_ACTIVE) {
            return {};
        }
        return fail(error_from_code(code));
    }
    return {};
}

Result<int> ChildProcess::wait() {
    if (::WaitForSingleObject(state_->process.get(), INFINITE) == WAIT_FAILED) {
        return fail(last_error());
    }
    const std::lock_guard lock(state_->mutex);
    if (!state_->waited) {
        DWORD exit_code = 0;
        if (!::GetExitCodeProcess(state_->process.get(), &exit_code)) {
            return fail(last_error());
        }
        state_->waited = true;
        state_->exit_code = static_cast<int>(exit_code);
    }
    return state_->exit_code;
}

std::uint32_t ChildProcess::id() const noexcept {
    return state_ ? static_cast<std::uint32_t>(state_->id) : 0;
}

}  // namespace nurvo::os
