/*
 * Locks a decoded sample's memory and lends it out as a byte span: plain() takes any sample whole,
 * and frame() takes an NV12 picture. frame() prefers the 2-D interface, which gives the real pitch
 * and the end of the locked memory; otherwise it derives the stride and plane rows from the width
 * and a hint. A lock holds at most one of its two interface pointers, and release() undoes the
 * matching lock call. Moves hand the lock over and leave the source empty, so only one object
 * unlocks.
 */
#include "export/win/mf_frame.h"

#include <algorithm>
#include <utility>

#include "export/nv12/pack_frame.h"
#include "export/win/mf_step.h"

namespace nurvo::exporter {

namespace {

// Merges the sample's buffers into one, so a single Lock covers the whole sample; a null result
// counts as a failure of `step`.
Result<Microsoft::WRL::ComPtr<IMFMediaBuffer>> contiguous(IMFSample& sample,
                                                          std::string_view step) {
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    const HRESULT hr = sample.ConvertToContiguousBuffer(buffer.GetAddressOf());
    if (auto got = mf_created(hr, buffer.Get(), step); !got) {
        return fail(std::move(got.error()));
    }
    return buffer;
}

tl::unexpected<Error> layout_refused() {
    return fail("unexpected decoded frame layout", ErrorKind::invalid_data);
}

}  // namespace

// The source's span and pitch are zeroed and its pointers moved out, so its destructor finds
// nothing to unlock.
BufferLock::BufferLock(BufferLock&& other) noexcept
    : plain_(std::move(other.plain_)),
      rows_(std::move(other.rows_)),
      bytes_(std::exchange(other.bytes_, {})),
      pitch_(std::exchange(other.pitch_, 0)) {}

BufferLock& BufferLock::operator=(BufferLock&& other) noexcept {
    if (this != &other) {
        // Drops the lock held here first; otherwise the old buffer would stay locked once its
        // pointer is overwritten.
        release();
        plain_ = std::move(other.plain_);
        rows_ = std::move(other.rows_);
        bytes_ = std::exchange(other.bytes_, {});
        pitch_ = std::exchange(other.pitch_, 0);
    }
    return *this;
}

void BufferLock::release() noexcept {
    // Checked first because frame() sets only this pointer after Lock2DSize, and that lock is
    // ended with Unlock2D.
    if (rows_) {
        (void)rows_->Unlock2D();  // nothing to do about a failed unlock of a read lock
    } else if (plain_) {
        (void)plain_->Unlock();
    }
    rows_.Reset();
    plain_.Reset();
    bytes_ = {};
    pitch_ = 0;
}

Result<BufferLock> BufferLock::plain(IMFSample& sample, std::string_view step) {
    Result<Microsoft::WRL::ComPtr<IMFMediaBuffer>> buffer = contiguous(sample, step);
    if (!buffer) {
        return fail(std::move(buffer.error()));
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (const HRESULT hr = (*buffer)->Lock(&data, nullptr, &length); FAILED(hr)) {
        return fail(mf_step_error(step, hr));
    }
    BufferLock lock;
    // Owned before the null check, so the early return below still unlocks the buffer.
    lock.plain_ = std::move(*buffer);
    if (data == nullptr) {
        return fail(mf_step_error(step, E_POINTER));  // unlocked by `lock`
    }
    lock.bytes_ = std::span<const std::uint8_t>(data, length);
    return lock;
}

Result<BufferLock::Frame> BufferLock::frame(IMFSample& sample, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t stride_hint) {
    Result<Microsoft::WRL::ComPtr<IMFMediaBuffer>> buffer = contiguous(sample, "frame buffer");
    if (!buffer) {
        return fail(std::move(buffer.error()));
    }
    Microsoft::WRL::ComPtr<IMF2DBuffer2> rows;
    if (SUCCEEDED((*buffer).As(&rows)) && rows) {
        // Lock2DSize tells where the locked memory ends, so reads never pass it.
        BYTE* first_row = nullptr;
        LONG pitch = 0;
        BYTE* start = nullptr;
        DWORD length = 0;
        const HRESULT hr =
            rows->Lock2DSize(MF2DBuffer_LockFlags_Read, &first_row, &pitch, &start, &length);
        if (FAILED(hr)) {
            return fail(mf_step_error("lock frame", hr));
        }
        Frame frame;
        // Stored before the layout checks, so each refused layout returns with the buffer unlocked
        // by the destructor.
        frame.lock.rows_ = std::move(rows);
        frame.lock.pitch_ = pitch;
        if (first_row == nullptr || start == nullptr || first_row < start ||
            first_row > start + length) {
            return layout_refused();
        }
        // Bytes from the first row to the end of the lock; e.g. first_row = start + 64 with length
        // 3'110'464 leaves 3'110'400.
        const auto available = static_cast<std::size_t>(start + length - first_row);
        const std::optional<nv12::FrameLayout> layout =
            nv12::locked_frame_layout(pitch, available, height);
        if (!layout) {
            return layout_refused();
        }
        frame.lock.bytes_ = std::span<const std::uint8_t>(first_row, available);
        frame.stride = layout->stride;
        frame.plane_rows = layout->plane_rows;
        return frame;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (const HRESULT hr = (*buffer)->Lock(&data, nullptr, &length); FAILED(hr)) {
        return fail(mf_step_error("lock frame", hr));
    }
    Frame frame;
    frame.lock.plain_ = std::move(*buffer);
    if (data == nullptr) {
        return fail(mf_step_error("lock frame", E_POINTER));
    }
    frame.lock.bytes_ = std::span<const std::uint8_t>(data, length);
    // Rows are at least the width apart; e.g. width 1920 with hint 0 gives 1920, with hint 2048
    // gives 2048.
    frame.stride = std::max<std::size_t>(width, stride_hint);
    // Luma plus half-height chroma is 3/2 of the plane rows: 3'110'400 bytes at stride 1920 is
    // 1620 rows, so 1080 plane rows.
    frame.plane_rows = length / frame.stride * 2 / 3;
    return frame;
}

}  // namespace nurvo::exporter
