/*
 * Checks shell_call three ways: it hands back the operation's own value or error, it never runs
 * the operation on the caller's thread, and any thrown exception becomes the error "shell call
 * panicked" while later calls keep working.
 */
#include "media/shell_call.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nurvo::media {
namespace {

TEST(ShellCall, ReturnsTheOperationsResult) {
    // The lambda captures a move-only unique_ptr, so this also shows that shell_call accepts
    // callables that cannot be copied.
    auto owned = std::make_unique<std::string>("clip.mp4");
    Result<std::string> ok =
        shell_call([path = std::move(owned)]() -> Result<std::string> { return *path + "!"; });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, "clip.mp4!");

    // The error text comes back unchanged, with nothing added by shell_call.
    Result<void> failed = shell_call([]() -> Result<void> { return fail("not a file: x"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "not a file: x");
}

TEST(ShellCall, RunsOnAFreshThreadEachTime) {
    const std::thread::id caller = std::this_thread::get_id();
    auto thread_of_call = [] {
        return shell_call([]() -> Result<std::thread::id> { return std::this_thread::get_id(); });
    };
    const Result<std::thread::id> first = thread_of_call();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(*first, caller);
    // Only one shell-call thread lives at a time, so ids may repeat; what matters is that the
    // caller's thread never runs the operation.
    const Result<std::thread::id> second = thread_of_call();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, caller);
}

TEST(ShellCall, AFaultBecomesAnErrorAndTheCallerGoesOn) {
    // Captureless lambdas convert to the plain function pointer, which lets the table below hold
    // both faults.
    struct Case {
        const char* name;
        void (*fault)();
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("boom"); }},
        {"any other payload", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        Result<int> result = shell_call([fault = c.fault]() -> Result<int> {
            fault();
            return 1;
        });
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().message, "shell call panicked") << c.name;
    }
    // A normal call after the faults proves that a panic leaves shell_call usable.
    Result<int> after = shell_call([]() -> Result<int> { return 7; });
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, 7);
}

}  // namespace
}  // namespace nurvo::media
