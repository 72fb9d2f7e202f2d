#include "core/media_types/shared_bytes.h"

#include <limits>
#include <new>

namespace nurvo {

SharedBytes::Block* SharedBytes::allocate(std::size_t size_bytes) {
    if (size_bytes > std::numeric_limits<std::size_t>::max() - sizeof(Block)) {
        throw std::bad_alloc();
    }
    void* memory = ::operator new(sizeof(Block) + size_bytes);
    return ::new (memory) Block{{1}, size_bytes};
}

void SharedBytes::release() noexcept {
    if (block_ == nullptr) {
        return;
    }
    // The last holder frees the buffer; acquire-release orders every holder's reads before it.
    if (block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
    block_ = nullptr;
}

}  // namespace nurvo
