#include "service/lock_rank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nurvo::service::lock_rank {

// Tests that look for lock-order faults turn the checks on in any build.
#if !defined(NDEBUG) || defined(NURVO_LOCK_RANK_CHECKS)

namespace {

// The ranks of the locks the calling thread holds, in taking order.
thread_local std::vector<LockRank> held;

}  // namespace

void acquire(LockRank rank) noexcept {
    for (LockRank other : held) {
        if (static_cast<std::uint16_t>(other) >= static_cast<std::uint16_t>(rank)) {
            std::fprintf(stderr, "lock order violated: rank %u taken while holding rank %u\n",
                         static_cast<unsigned>(rank), static_cast<unsigned>(other));
            std::abort();
        }
    }
    held.push_back(rank);
}

void release(LockRank rank) noexcept {
    const auto found = std::find(held.rbegin(), held.rend(), rank);
    if (found != held.rend()) {
        held.erase(std::next(found).base());
    }
}

#else

void acquire(LockRank) noexcept {}
void release(LockRank) noexcept {}

#endif

}  // namespace nurvo::service::lock_rank
