/*
 * Replaces the global operator new and delete for this test program, keeping the largest size ever
 * requested in an atomic that tests can reset and read.
 */
#include "mux/mp4read/tests/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> largest{0};

}  // namespace

void reset_largest_allocation() noexcept {
    largest.store(0);
}

std::size_t largest_allocation() noexcept {
    return largest.load();
}

void* operator new(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // Raises the maximum only if this request is larger; on a failed exchange, seen is reloaded
    // and the loop compares again.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
