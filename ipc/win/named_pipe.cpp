#include "ipc/win/named_pipe.h"

#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/os/file.h"
#include "ipc/win/user_sid.h"

namespace nurvo::ipc::win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD pipe_buffer_bytes = 512;
constexpr DWORD wake_wait_ms = 100;

ErrorKind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ErrorKind::not_found;
        case ERROR_ACCESS_DENIED:
            return ErrorKind::permission_denied;
        case ERROR_PIPE_BUSY:
            return ErrorKind::busy;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return ErrorKind::unexpected_eof;
        default:
            return ErrorKind::other;
    }
}

tl::unexpected<Error> windows_failure(DWORD code) {
    return fail(os::os_error_message(static_cast<int>(code)), kind_of(code));
}

bool is_end_of_stream(DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA;
}

// Waits for an overlapped operation started on `handle`; returns the bytes moved or the error
// code. With a deadline, an operation still pending then is cancelled.
struct Completion {
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
};

Completion complete(HANDLE handle, OVERLAPPED& overlapped, BOOL started, Deadline deadline) {
    Completion done;
    if (!started) {
        done.error = ::GetLastError();
        if (done.error != ERROR_IO_PENDING) {
            return done;
        }
        done.error = ERROR_SUCCESS;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            const DWORD wait_ms = left > 0 ? static_cast<DWORD>(left) : 0;
            if (::WaitForSingleObject(overlapped.hEvent, wait_ms) == WAIT_TIMEOUT) {
                ::CancelIoEx(handle, &overlapped);
                ::GetOverlappedResult(handle, &overlapped, &done.bytes, TRUE);
                done.error = ERROR_SEM_TIMEOUT;
                return done;
            }
        }
    }
    if (!::GetOverlappedResult(handle, &overlapped, &done.bytes, TRUE)) {
        done.error = ::GetLastError();
    }
    return done;
}

class SecurityDescriptor {
  public:
    SecurityDescriptor() noexcept = default;
    ~SecurityDescriptor() {
        if (descriptor_ != nullptr) {
            ::LocalFree(descriptor_);
        }
    }
    SecurityDescriptor(SecurityDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
    SecurityDescriptor& operator=(SecurityDescriptor&&) = delete;
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

    static Result<SecurityDescriptor> from_sddl(const std::wstring& sddl) {
        SecurityDescriptor made;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &made.descriptor_, nullptr)) {
            return windows_failure(::GetLastError());
        }
        return made;
    }

    PSECURITY_DESCRIPTOR get() const noexcept { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

enum class Instance { first, further };

HANDLE create_instance(const std::wstring& path, const SecurityDescriptor& security,
                       Instance instance) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = security.get();
    attributes.bInheritHandle = FALSE;
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (instance == Instance::first) {
        open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    }
    const DWORD pipe_mode =
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    return ::CreateNamedPipeW(path.c_str(), open_mode, pipe_mode, PIPE_UNLIMITED_INSTANCES,
                              pipe_buffer_bytes, pipe_buffer_bytes, 0, &attributes);
}

// Several threads may wait in accept at once, each on a pipe instance and an event of its own.
// Between accepts an instance always waits for the next client: a client that finds every
// instance connected is told the pipe is busy and waits, but it never finds the pipe missing.
class PipeListener final : public Listener {
  public:
    PipeListener(std::wstring path, SecurityDescriptor security, HANDLE first)
        : path_(std::move(path)), security_(std::move(security)), spare_instances_{first} {}

    ~PipeListener() override {
        // No accept runs any more: every instance and event is here.
        for (HANDLE instance : spare_instances_) {
            ::CloseHandle(instance);
        }
        for (HANDLE event : spare_events_) {
            ::CloseHandle(event);
        }
    }

    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    Result<std::unique_ptr<Stream>> accept() override {
        HANDLE event = take_event();
        if (event == nullptr) {
            return windows_failure(::GetLastError());
        }
        HANDLE instance = take_instance();
        if (instance == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            give_back_event(event);
            return windows_failure(code);
        }
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event;
            ::ResetEvent(event);
            const BOOL started = ::ConnectNamedPipe(instance, &overlapped);
            Completion done = complete(instance, overlapped, started, std::nullopt);
            if (done.error == ERROR_NO_DATA) {
                // The client came and went before the wait: ready the instance again.
                ::DisconnectNamedPipe(instance);
                continue;
            }
            if (done.error != ERROR_SUCCESS && done.error != ERROR_PIPE_CONNECTED) {
                // This instance may be unusable now; the next accept starts with a fresh one.
                ::CloseHandle(instance);
                connected(event);
                return windows_failure(done.error);
            }
            break;
        }
        connected(event);
        auto stream = PipeStream::adopt(instance);
        if (!stream) {
            return fail(std::move(stream.error()));
        }
        return std::unique_ptr<Stream>(std::move(*stream));
    }

  private:
    HANDLE take_event() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_events_.empty()) {
                HANDLE event = spare_events_.back();
                spare_events_.pop_back();
                return event;
            }
        }
        return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    void give_back_event(HANDLE event) noexcept {
        std::lock_guard lock(mutex_);
        try {
            spare_events_.push_back(event);
        } catch (...) {
            ::CloseHandle(event);
        }
    }

    // A waiting instance for one accept: the spare one, or a new one. A new one is made under
    // the lock, so that it cannot race a spare being made (see `connected`).
    HANDLE take_instance() {
        DWORD code = ERROR_SUCCESS;
        {
            std::lock_guard lock(mutex_);
            if (!spare_instances_.empty()) {
                HANDLE instance = spare_instances_.back();
                spare_instances_.pop_back();
                ++accepting_;
                return instance;
            }
            HANDLE instance = create_instance(path_, security_, Instance::further);
            if (instance != INVALID_HANDLE_VALUE) {
                ++accepting_;
                return instance;
            }
            code = ::GetLastError();
        }
        ::SetLastError(code);  // for the caller, whatever the unlock did to it
        return INVALID_HANDLE_VALUE;
    }

    // The instance of one accept is connected (or lost). When no other accept waits on an
    // instance, a spare one is made at once for the next client; when it cannot be made now,
    // the next accept tries again. The spare is made under the lock: made outside it, an accept
    // starting meanwhile would make an instance of its own, and a client could then connect to
    // the spare while nobody takes it, waiting until some later accept does.
    void connected(HANDLE event) noexcept {
        std::lock_guard lock(mutex_);
        --accepting_;
        try {
            spare_events_.push_back(event);
        } catch (...) {
            ::CloseHandle(event);
        }
        if (accepting_ != 0 || !spare_instances_.empty()) {
            return;
        }
        HANDLE spare = create_instance(path_, security_, Instance::further);
        if (spare == INVALID_HANDLE_VALUE) {
            return;
        }
        try {
            spare_instances_.push_back(spare);
        } catch (...) {
            ::CloseHandle(spare);
        }
    }

    std::wstring path_;
    SecurityDescriptor security_;
    std::mutex mutex_;
    int accepting_ = 0;                    // accepts that hold an instance
    std::vector<HANDLE> spare_instances_;  // waiting, but no accept on them yet: only while
                                           // `accepting_` is 0
    std::vector<HANDLE> spare_events_;
};

// Wakes the accept thread by connecting to its own pipe. The handles stay open until the waker
// goes, which is when the server's stop returns.
class PipeWaker final : public Waker {
  public:
    explicit PipeWaker(std::wstring path) noexcept : path_(std::move(path)) {}
    ~PipeWaker() override {
        for (HANDLE handle : handles_) {
            ::CloseHandle(handle);
        }
    }
    PipeWaker(const PipeWaker&) = delete;
    PipeWaker& operator=(const PipeWaker&) = delete;

    void wake() noexcept override {
        HANDLE handle = open();
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY) {
            ::WaitNamedPipeW(path_.c_str(), wake_wait_ms);
            handle = open();
        }
        if (handle != INVALID_HANDLE_VALUE) {
            try {
                handles_.push_back(handle);
            } catch (...) {
                ::CloseHandle(handle);
            }
        }
    }

  private:
    HANDLE open() const noexcept {
        return ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    }

    std::wstring path_;
    std::vector<HANDLE> handles_;
};

}  // namespace

std::wstring pipe_security_sddl(std::wstring_view sid) {
    std::wstring sddl = L"O:";
    sddl += sid;
    sddl += L"D:P(A;;GA;;;";
    sddl += sid;
    sddl += L")";
    return sddl;
}

Result<std::unique_ptr<PipeStream>> PipeStream::adopt(void* pipe) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(pipe);
        return windows_failure(code);
    }
    return std::unique_ptr<PipeStream>(new PipeStream(pipe, event));
}

PipeStream::~PipeStream() {
    close();
}

Result<std::size_t> PipeStream::read(std::span<char> into, Deadline deadline) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ::ResetEvent(event_);
        const BOOL started = ::ReadFile(pipe_, into.data(), wanted, nullptr, &overlapped);
        const Completion done = complete(pipe_, overlapped, started, deadline);
        if (done.error == ERROR_SUCCESS) {
            return static_cast<std::size_t>(done.bytes);
        }
        if (done.error == ERROR_OPERATION_ABORTED && !deadline) {
            continue;  // interrupted
        }
        if (done.error == ERROR_SEM_TIMEOUT) {
            return fail(std::string(read_timed_out_message), ErrorKind::timed_out);
        }
        if (is_end_of_stream(done.error)) {
            return 0;
        }
        return windows_failure(done.error);
    }
}

Result<void> PipeStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu));
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ::ResetEvent(event_);
        const BOOL started = ::WriteFile(pipe_, bytes.data(), chunk, nullptr, &overlapped);
        const Completion done = complete(pipe_, overlapped, started, std::nullopt);
        if (done.error == ERROR_OPERATION_ABORTED) {
            continue;  // interrupted
        }
        if (done.error != ERROR_SUCCESS) {
            return windows_failure(done.error);
        }
        if (done.bytes == 0) {
            return fail(std::string(write_zero_message), ErrorKind::other);
        }
        wrote_ = true;
        bytes.remove_prefix(done.bytes);
    }
    return {};
}

void PipeStream::close() noexcept {
    if (pipe_ != nullptr) {
        if (wrote_) {
            // Lets the peer read the last line before the handle goes.
            ::FlushFileBuffers(pipe_);
        }
        ::CloseHandle(pipe_);
        pipe_ = nullptr;
    }
    if (event_ != nullptr) {
        ::CloseHandle(event_);
        event_ = nullptr;
    }
}

Result<Endpoint> listen_at(const std::wstring& path, const std::wstring& sddl) {
    auto security = SecurityDescriptor::from_sddl(sddl);
    if (!security) {
        return fail(std::move(security.error()));
    }
    HANDLE first = create_instance(path, *security, Instance::first);
    if (first == INVALID_HANDLE_VALUE) {
        return windows_failure(::GetLastError());
    }
    Endpoint endpoint;
    endpoint.listener = std::make_unique<PipeListener>(path, std::move(*security), first);
    endpoint.waker = std::make_unique<PipeWaker>(path);
    return endpoint;
}

Result<std::unique_ptr<PipeStream>> connect_at(const std::wstring& path,
                                               Clock::time_point busy_deadline) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Overlapped only so that a read can be given a deadline; every operation still waits
        // for its completion.
        pipe = ::CreateFileW(
            path.c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            break;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_PIPE_BUSY) {
            return windows_failure(code);
        }
        const auto left =
            std::chrono::floor<std::chrono::milliseconds>(busy_deadline - Clock::now()).count();
        if (left <= 0) {
            return windows_failure(code);
        }
        ::WaitNamedPipeW(path.c_str(), static_cast<DWORD>(left));
    }
    if (auto owner = check_pipe_owner(pipe); !owner) {
        ::CloseHandle(pipe);
        return fail(std::move(owner.error()));
    }
    return PipeStream::adopt(pipe);
}

}  // namespace nurvo::ipc::win
