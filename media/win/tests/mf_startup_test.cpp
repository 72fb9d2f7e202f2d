// Media Foundation's start for a thread and its end: the thread's apartment while the session
// lives and after it, on a fresh thread, on a thread already in another apartment and when the
// thread starts twice.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <objbase.h>

#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "media/win/mf_startup.h"

namespace nurvo::media {
namespace {

// The calling thread's own apartment, or -1 when it is in none (a thread that only borrows the
// process's multithreaded apartment, implicitly, is in none of its own).
int apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier)) ||
        qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
        return -1;
    }
    return static_cast<int>(type);
}

TEST(MfStartup, AFreshThreadIsInTheMultithreadedApartmentUntilItsLastSessionEnds) {
    int before = 0;
    int during = 0;
    int after_inner = 0;
    int after = 0;
    bool started = false;
    std::thread([&] {
        before = apartment();
        {
            Result<MfThreadSession> outer = mf_startup();
            {
                // Twice on one thread (S_FALSE from COM): both counts go up, and down again.
                Result<MfThreadSession> inner = mf_startup();
                started = outer.has_value() && inner.has_value();
                during = apartment();
            }
            after_inner = apartment();
        }
        after = apartment();
    }).join();
    EXPECT_EQ(before, -1);
    EXPECT_TRUE(started);
    EXPECT_EQ(during, APTTYPE_MTA);
    EXPECT_EQ(after_inner, APTTYPE_MTA) << "the outer session still holds it";
    EXPECT_EQ(after, -1) << "COM was initialised as often as it is undone";
}

TEST(MfStartup, AThreadInAnotherApartmentGoesOnAndKeepsItsApartment) {
    int during = 0;
    int after = 0;
    bool started = false;
    std::thread([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            // RPC_E_CHANGED_MODE from COM: ignored, and nothing of COM to undo.
            Result<MfThreadSession> session = mf_startup();
            started = session.has_value();
            during = apartment();
        }
        after = apartment();
        ::CoUninitialize();
    }).join();
    EXPECT_TRUE(started);
    // The process's first single-threaded apartment is its main one.
    EXPECT_TRUE(during == APTTYPE_STA || during == APTTYPE_MAINSTA) << during;
    EXPECT_EQ(after, during) << "the thread's own apartment is not undone by the session";
}

TEST(MfStartup, ASessionMovedElsewhereEndsOnce) {
    int after_move = 0;
    int after = 0;
    std::thread([&] {
        std::optional<MfThreadSession> kept;
        {
            Result<MfThreadSession> started = mf_startup();
            ASSERT_TRUE(started);
            kept.emplace(std::move(*started));
        }
        after_move = apartment();
        kept.reset();
        after = apartment();
    }).join();
    EXPECT_EQ(after_move, APTTYPE_MTA);
    EXPECT_EQ(after, -1);
}

}  // namespace
}  // namespace nurvo::media
