// A test program for cmake/wine-run's own test: its one test passes or fails as the environment
// says, and it can crash after its report is written, in a static object's destructor.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

bool asked(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

struct CrashAtExitWhenAsked {
    CrashAtExitWhenAsked() = default;
    CrashAtExitWhenAsked(const CrashAtExitWhenAsked&) = delete;
    CrashAtExitWhenAsked& operator=(const CrashAtExitWhenAsked&) = delete;
    ~CrashAtExitWhenAsked() {
        if (asked("EXIT_REPORT_CRASH_AT_EXIT")) {
            ::RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
        }
    }
} crash_at_exit;

}  // namespace

TEST(ExitReport, PassesUnlessAskedToFail) {
    EXPECT_FALSE(asked("EXIT_REPORT_FAIL"));
}
