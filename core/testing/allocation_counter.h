#pragma once
// Test support: a program's allocations through the global operator new, counted. Linking the
// nurvo_allocation_counter object library into a program replaces operator new and delete, plain
// and array, throwing and nothrow, with counting versions over malloc and free. Every one of
// those forms is replaced, so none of them is left to another allocator that pairs differently
// (AddressSanitizer brings its own). The aligned forms stay the library's and are not counted.

#include <cstddef>
#include <cstdint>

namespace nurvo::testing {

// Calls of operator new since the program started.
std::uint64_t allocation_count() noexcept;

// The largest single request since the last reset.
std::size_t largest_allocation() noexcept;
void reset_largest_allocation() noexcept;

}  // namespace nurvo::testing
