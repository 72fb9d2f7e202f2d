#pragma once
// Writing a whole buffer through a system call that may take only part of it: the loop the file
// and pipe writers of both OS halves share, written once.

#include <cstddef>
#include <span>
#include <utility>

#include "core/support/result.h"

namespace nurvo::os {

// Calls `write_some` (a callable taking std::span<const char> and giving
// Result<std::size_t>, how many of those bytes it wrote) until all of `bytes` are written. A
// call that writes nothing fails the whole write, so a writer that makes no progress never
// spins.
template <class WriteSome>
Result<void> write_fully(std::span<const char> bytes, const WriteSome& write_some) {
    while (!bytes.empty()) {
        Result<std::size_t> written = write_some(bytes);
        if (!written) {
            return fail(std::move(written.error()));
        }
        if (*written == 0) {
            return fail("failed to write whole buffer");
        }
        bytes = bytes.subspan(*written);
    }
    return {};
}

}  // namespace nurvo::os
