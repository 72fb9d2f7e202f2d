/*
 * Wraps a platform backend with a lock-guarded pool of NV12 output frames that follows the source
 * size. create builds the backend's input side and fills the pool. Each convert rebuilds the input
 * if the size changed, picks a free entry and has the backend fill it. The frame is then handed
 * out as a shared_ptr whose deleter only clears the entry's lease flag, so the pool keeps
 * ownership of every frame.
 */
#include "media/video/nv12_conversion.h"

#include <atomic>

#include "core/log/log.h"

namespace nurvo::video {

struct Nv12Conversion::Entry {
    std::shared_ptr<media::FrameTexture> frame;
    // Set while a handle outside the pool exists; cleared (release) by the last handle's end, so
    // that whatever the holder did with the picture happens before the pool writes it again.
    std::atomic<bool> leased{false};

    // A frame is free only when both tests pass: the lease covers handles made by convert, and
    // held_elsewhere covers other holders of the picture.
    bool free() const noexcept {
        return !leased.load(std::memory_order_acquire) && !frame->held_elsewhere();
    }
};

Nv12Conversion::Nv12Conversion(std::unique_ptr<Nv12Backend> backend, Size source,
                               std::string_view log_target)
    : backend_(std::move(backend)), source_(source), log_target_(log_target) {}

Nv12Conversion::~Nv12Conversion() = default;

Result<std::unique_ptr<Nv12Conversion>> Nv12Conversion::create(std::unique_ptr<Nv12Backend> backend,
                                                               Size source,
                                                               std::string_view log_target) {
    // A plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<Nv12Conversion> conversion(
        new Nv12Conversion(std::move(backend), source, log_target));
    if (Result<void> input = conversion->backend_->rebuild_input(source); !input) {
        return fail(input.error());
    }
    // Any failure here discards the half-built conversion together with the frames it already
    // made.
    for (std::size_t i = 0; i < initial_pool_frames; ++i) {
        Result<std::shared_ptr<media::FrameTexture>> frame = conversion->backend_->make_frame();
        if (!frame) {
            return fail(frame.error());
        }
        auto entry = std::make_shared<Entry>();
        entry->frame = std::move(*frame);
        conversion->pool_.push_back(std::move(entry));
    }
    return conversion;
}

Result<std::shared_ptr<Nv12Conversion::Entry>> Nv12Conversion::free_entry() {
    for (std::size_t step = 0; step < pool_.size(); ++step) {
        // The search starts just after the entry handed out last, so when all entries are free
        // they are used in rotation.
        const std::size_t index = (next_ + step) % pool_.size();
        if (pool_[index]->free()) {
            next_ = (index + 1) % pool_.size();
            return pool_[index];
        }
    }
    // Once the pool has reached its maximum size, having no free entry fails instead of growing
    // the pool.
    if (pool_.size() >= max_pool_frames) {
        return fail(std::string(pool_exhausted_message));
    }
    Result<std::shared_ptr<media::FrameTexture>> frame = backend_->make_frame();
    if (!frame) {
        return fail(frame.error());
    }
    auto entry = std::make_shared<Entry>();
    entry->frame = std::move(*frame);
    pool_.push_back(entry);
    // After the pool grows, the next search starts again at the front.
    next_ = 0;
    NURVO_LOG_INFO(log_target_, "NV12 pool grown to {} frames", pool_.size());
    return entry;
}

Result<std::shared_ptr<media::FrameTexture>> Nv12Conversion::convert(const SourceImage& image,
                                                                     Size size) {
    std::lock_guard lock(mutex_);
    // If the rebuild fails, source_ stays as it was, so the next call with the same size tries the
    // rebuild again.
    if (size != source_) {
        if (Result<void> rebuilt = backend_->rebuild_input(size); !rebuilt) {
            return fail(rebuilt.error());
        }
        source_ = size;
        NURVO_LOG_INFO(log_target_, "capture size changed to {}\u00D7{}", size.width, size.height);
    }
    Result<std::shared_ptr<Entry>> entry = free_entry();
    if (!entry) {
        return fail(entry.error());
    }
    if (Result<void> converted = backend_->convert(image, *(*entry)->frame); !converted) {
        return fail(converted.error());
    }
    std::shared_ptr<Entry> held = std::move(*entry);
    // Relaxed order is enough here: the flag is set under mutex_, which every later free_entry
    // also holds while it reads the flag.
    held->leased.store(true, std::memory_order_relaxed);
    media::FrameTexture* const frame = held->frame.get();
    // The handle keeps the entry (and its frame) alive; its end returns the frame to the pool.
    return std::shared_ptr<media::FrameTexture>(frame, [held](media::FrameTexture*) {
        held->leased.store(false, std::memory_order_release);
    });
}

std::size_t Nv12Conversion::pool_size() const {
    std::lock_guard lock(mutex_);
    return pool_.size();
}

Size Nv12Conversion::source_size() const {
    std::lock_guard lock(mutex_);
    return source_;
}

}  // namespace nurvo::video
