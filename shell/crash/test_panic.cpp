#include "shell/crash/test_panic.h"

#include <cstdlib>
#include <thread>

#include "core/crash/panic.h"
#include "core/os/environment.h"

namespace nurvo::crash {

bool crash_test_requested() {
    return os::environment_variable(crash_test_variable) == "panic";
}

void test_panic() {
    // Called through a pointer whose type does not say it never returns, with an abort after
    // it: the call can then be neither a jump that drops this frame nor this function's last
    // instruction, so the return address on the stack lies inside this function.
    void (*const volatile fail)(std::string_view, SourceLocation) = &panic;
    fail(crash_test_message, SourceLocation::current());
    std::abort();
}

void test_panic_thread() {
    std::this_thread::sleep_for(crash_test_delay);
    test_panic();
}

}  // namespace nurvo::crash
