/*
 * Grows the ring and edits it at the back and front. Every write calls reserve_for first, so the
 * tail never runs into the head. wrap needs only one subtraction, because head_ + size_ and head_
 * + count always stay below twice the storage size.
 */
#include "media/audio/float_ring.h"

#include <algorithm>

namespace nurvo::mix {

void FloatRing::reserve_for(std::size_t extra) {
    if (size_ + extra <= storage_.size()) {
        return;
    }
    // Grows to at least double the size, so repeated small appends stay cheap. For example, 10
    // floats held in 12 slots plus 5 extra gives max(15, 24) = 24 slots.
    std::vector<float> grown(std::max(size_ + extra, storage_.size() * 2));
    // Copies in logical order, which unrolls the wrap, so the grown ring starts at head 0.
    for (std::size_t i = 0; i < size_; ++i) {
        grown[i] = (*this)[i];
    }
    storage_ = std::move(grown);
    head_ = 0;
}

void FloatRing::append(std::span<const float> values) {
    reserve_for(values.size());
    std::size_t tail = wrap(head_ + size_);
    for (const float value : values) {
        storage_[tail] = value;
        // Steps the tail one slot at a time and resets it to 0 at the end of storage.
        tail = tail + 1 == storage_.size() ? 0 : tail + 1;
    }
    size_ += values.size();
}

void FloatRing::append_zeros(std::size_t count) {
    reserve_for(count);
    std::size_t tail = wrap(head_ + size_);
    for (std::size_t i = 0; i < count; ++i) {
        storage_[tail] = 0.0f;
        tail = tail + 1 == storage_.size() ? 0 : tail + 1;
    }
    size_ += count;
}

void FloatRing::remove_front(std::size_t count) noexcept {
    count = std::min(count, size_);
    head_ = storage_.empty() ? 0 : wrap(head_ + count);
    size_ -= count;
    // An empty ring moves its head back to 0, so the next append starts writing at slot 0.
    if (size_ == 0) {
        head_ = 0;
    }
}

}  // namespace nurvo::mix
