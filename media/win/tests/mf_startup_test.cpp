#include <windows.h>

#include <objbase.h>

#include <thread>

#include <gtest/gtest.h>

#include "media/win/mf_startup.h"

namespace nurvo::media {
namespace {

// The calling thread's apartment, or -1 when it is in none.
int apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) ? static_cast<int>(type) : -1;
}

TEST(MfStartup, PutsAFreshThreadInTheMultithreadedApartment) {
    int before = 0;
    int after = 0;
    bool started = false;
    std::thread([&] {
        before = apartment();
        started = mf_startup().has_value();
        after = apartment();
        // Twice on one thread is fine: both counts go up again.
        started = started && mf_startup().has_value();
    }).join();
    EXPECT_NE(before, APTTYPE_MTA);
    EXPECT_TRUE(started);
    EXPECT_EQ(after, APTTYPE_MTA);
}

TEST(MfStartup, AThreadInAnotherApartmentGoesOn) {
    int after = 0;
    bool started = false;
    std::thread([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        started = mf_startup().has_value();
        after = apartment();
        ::CoUninitialize();
    }).join();
    EXPECT_TRUE(started);
    // The process's first single-threaded apartment is its main one.
    EXPECT_TRUE(after == APTTYPE_STA || after == APTTYPE_MAINSTA) << after;
}

}  // namespace
}  // namespace nurvo::media
