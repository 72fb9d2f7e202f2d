#pragma once
// An immutable, reference-counted byte buffer: the encoded payload of a packet. The count and the
// bytes live in one allocation, so making a buffer costs one allocation and copying a handle
// costs one atomic increment; the bytes are never copied again after they are made.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace nurvo {

class SharedBytes {
  public:
    // The empty buffer: no allocation.
    SharedBytes() noexcept = default;

    // A buffer holding a copy of `bytes`: the one copy from the producer's memory.
    static SharedBytes copy_of(std::span<const std::uint8_t> bytes) {
        return make(bytes.size(), [&](std::span<std::uint8_t> out) {
            if (!bytes.empty()) {
                std::memcpy(out.data(), bytes.data(), bytes.size());
            }
        });
    }

    // A buffer of `size_bytes` that `fill` writes once (it receives the whole span) before anyone
    // else can see it. For producers that build the payload in place.
    template <class Fill>
    static SharedBytes make(std::size_t size_bytes, Fill&& fill) {
        SharedBytes result;
        if (size_bytes == 0) {
            return result;
        }
        result.block_ = allocate(size_bytes);
        std::forward<Fill>(fill)(std::span<std::uint8_t>(result.block_->bytes(), size_bytes));
        return result;
    }

    SharedBytes(const SharedBytes& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) {
            block_->references.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedBytes(SharedBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedBytes& operator=(const SharedBytes& other) noexcept {
        SharedBytes copy(other);
        swap(copy);
        return *this;
    }
    SharedBytes& operator=(SharedBytes&& other) noexcept {
        SharedBytes taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~SharedBytes() { release(); }

    void swap(SharedBytes& other) noexcept { std::swap(block_, other.block_); }

    const std::uint8_t* data() const noexcept {
        return block_ != nullptr ? block_->bytes() : nullptr;
    }
    std::size_t size() const noexcept { return block_ != nullptr ? block_->size_bytes : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data(), size()}; }

    // Number of handles sharing the buffer (0 for the empty buffer). For diagnostics and tests:
    // another thread may change it at any moment.
    std::size_t use_count() const noexcept {
        return block_ != nullptr ? block_->references.load(std::memory_order_relaxed) : 0;
    }

  private:
    struct Block {
        std::atomic<std::size_t> references;
        std::size_t size_bytes;

        std::uint8_t* bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this + 1); }
    };

    static Block* allocate(std::size_t size_bytes);
    void release() noexcept;

    Block* block_ = nullptr;
};

}  // namespace nurvo
