#pragma once
// A Win32 handle closed when it goes out of scope.

#include <windows.h>

namespace nurvo::os::win {

class Handle {
  public:
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const noexcept { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace nurvo::os::win
