#pragma once
// A growable ring buffer of floats: appends at the back, removes from the front by moving the
// head. Unlike std::deque it allocates nothing at steady state, only when it has to grow.

#include <cstddef>
#include <span>
#include <vector>

namespace nurvo::mix {

class FloatRing {
  public:
    explicit FloatRing(std::size_t initial_capacity) : storage_(initial_capacity) {}

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return storage_.size(); }

    // Element `index` counted from the front.
    float operator[](std::size_t index) const noexcept { return storage_[wrap(head_ + index)]; }

    void append(std::span<const float> values);
    void append_zeros(std::size_t count);
    void remove_front(std::size_t count) noexcept;

  private:
    std::size_t wrap(std::size_t index) const noexcept {
        return index >= storage_.size() ? index - storage_.size() : index;
    }
    void reserve_for(std::size_t extra);

    std::vector<float> storage_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace nurvo::mix
