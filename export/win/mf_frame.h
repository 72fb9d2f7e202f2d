#pragma once
// Decoded samples lent out as bytes: the sample's buffer stays locked until the lock is dropped.

#include <windows.h>

#include <mfidl.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::exporter {

// One locked media buffer; unlocked on destruction.
class BufferLock {
  public:
    BufferLock() = default;
    BufferLock(BufferLock&& other) noexcept;
    BufferLock& operator=(BufferLock&& other) noexcept;
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    ~BufferLock() { release(); }

    // The sample's bytes as one buffer; a failure is reported as a failure of `step`.
    static Result<BufferLock> plain(IMFSample& sample, std::string_view step);

    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    // For a frame locked row by row: the distance between rows; 0 for a plain lock.
    std::int64_t pitch() const noexcept { return pitch_; }

    // A decoded NV12 frame of `width` x `height` (even): through its 2-D buffer when it has one,
    // with the real length of the locked memory from the first row on; otherwise plainly, rows
    // `stride_hint` bytes apart (at least the width). Failures: "frame buffer", "lock frame",
    // and "unexpected decoded frame layout" for a bottom-up or short buffer.
    struct Frame;
    static Result<Frame> frame(IMFSample& sample, std::uint32_t width, std::uint32_t height,
                               std::uint32_t stride_hint);

  private:
    void release() noexcept;

    Microsoft::WRL::ComPtr<IMFMediaBuffer> plain_;
    Microsoft::WRL::ComPtr<IMF2DBuffer2> rows_;
    std::span<const std::uint8_t> bytes_;
    std::int64_t pitch_ = 0;
};

struct BufferLock::Frame {
    BufferLock lock;
    std::size_t stride = 0;
    std::size_t plane_rows = 0;
};

}  // namespace nurvo::exporter
