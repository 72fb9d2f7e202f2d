/*
 * Replaces the global operator new and delete with versions over malloc and free that count calls
 * and track the largest request in two relaxed atomics. The throwing forms go through
 * allocate_or_throw, the nothrow forms return whatever allocate gives, and every delete form
 * releases with free. The query functions only read the atomics; only the largest request can be
 * reset.
 */
#include "core/testing/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed ordering suffices: these are plain tallies, and no other memory is published through
// them.
std::atomic<std::uint64_t> count{0};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t size) noexcept {
    count.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // Raises largest to size unless a value at least as big is already stored; a failed exchange
    // reloads seen, so the loop ends once seen >= size.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // Counting happens before malloc, so a failed request is still counted. A zero-byte request is
    // passed to malloc as one byte, while largest still sees 0.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    if (void* memory = allocate(size)) {
        return memory;
    }
    // Throwing forms report failure by exception and never return null.
    throw std::bad_alloc();
}

}  // namespace

namespace nurvo::testing {

std::uint64_t allocation_count() noexcept {
    return count.load(std::memory_order_relaxed);
}

std::size_t largest_allocation() noexcept {
    return largest.load(std::memory_order_relaxed);
}

void reset_largest_allocation() noexcept {
    largest.store(0, std::memory_order_relaxed);
}

}  // namespace nurvo::testing

// GCC sees malloc and free behind the replaced operators and takes them for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

#pragma GCC diagnostic pop
