#pragma once
// The WinHTTP handles of one download: closed when they go out of scope, and the session with
// the program's user agent, the system's proxy settings and the time-out of each step.

#include <windows.h>
#include <winhttp.h>

#include <chrono>

namespace nurvo::win {

// Resolving the host and connecting to it each give up after this long.
inline constexpr std::chrono::milliseconds resolve_timeout{5'000};
inline constexpr std::chrono::milliseconds connect_timeout{5'000};

// Declared in opening order, so the request, the connection and the session close in that order.
class InternetHandle {
  public:
    explicit InternetHandle(HINTERNET handle) noexcept : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
    }
    InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    InternetHandle& operator=(InternetHandle&&) = delete;
    HINTERNET get() const noexcept { return handle_; }

  private:
    HINTERNET handle_;
};

// A synchronous session; sending and receiving each give up after `transfer_timeout`. Holds no
// handle when WinHttpOpen fails. A failure to set the time-outs is ignored.
InternetHandle open_session(std::chrono::milliseconds transfer_timeout);

}  // namespace nurvo::win
