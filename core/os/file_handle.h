#pragma once
// An open file of the system (a descriptor, or a Win32 handle) that closes itself. The file
// classes of this shim hold one, so their moves and destructors need no code of their own.

#include <utility>

#include "core/support/result.h"

namespace nurvo::os {

class FileHandle {
  public:
#ifdef _WIN32
    using Native = void*;  // HANDLE
    static constexpr Native none = nullptr;
#else
    using Native = int;
    static constexpr Native none = -1;
#endif

    FileHandle() noexcept = default;
    explicit FileHandle(Native native) noexcept : native_(native) {}
    ~FileHandle() {
        reset();
    }
    FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, none)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            reset();
            native_ = std::exchange(other.native_, none);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    Native get() const noexcept {
        return native_;
    }
    bool is_open() const noexcept {
        return native_ != none;
    }

    // Closes, ignoring a failure.
    void reset() noexcept {
        (void)close();
    }
    // Closes and reports whether the system closed it cleanly; the handle is gone either way.
    Result<void> close() noexcept;

  private:
    Native native_ = none;
};

}  // namespace nurvo::os
