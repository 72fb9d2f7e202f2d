/*
 * Checks Guarded's lock ranks: capture_control and then ring may be held together, but ring and
 * then capture_control must end a debug build with "lock order violated".
 */
#include <gtest/gtest.h>

#include "service/guarded.h"

namespace nurvo::service {
namespace {

TEST(LockRank, TheOrderIsKept) {
    Guarded<int> control(LockRank::capture_control, 1);
    Guarded<int> ring(LockRank::ring, 2);
    auto outer = control.lock();
    auto inner = ring.lock();
    EXPECT_EQ(*outer + *inner, 3);
}

#ifndef NDEBUG
TEST(LockRankDeathTest, ABreachEndsTheProgramInDebugBuilds) {
    Guarded<int> control(LockRank::capture_control, 1);
    Guarded<int> ring(LockRank::ring, 2);
    EXPECT_DEATH(
        {
            auto inner = ring.lock();
            auto outer = control.lock();
        },
        "lock order violated");
    // Holding two alone-ranked locks at once is also a breach, though neither outranks the other.
    Guarded<int> alone_a(LockRank::alone, 1);
    Guarded<int> alone_b(LockRank::alone, 2);
    EXPECT_DEATH(
        {
            auto a = alone_a.lock();
            auto b = alone_b.lock();
        },
        "lock order violated");
}
#endif

}  // namespace
}  // namespace nurvo::service
