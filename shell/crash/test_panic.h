#pragma once
// The crash test that NURVO_CRASH_TEST=panic starts: a real panic from a known function, so
// that the report, its frame offsets and the next start can be checked on the real program.

#include <chrono>
#include <string_view>

namespace nurvo::crash {

inline constexpr std::string_view crash_test_variable = "NURVO_CRASH_TEST";
inline constexpr std::string_view crash_test_message = "crash test (NURVO_CRASH_TEST=panic)";
inline constexpr std::chrono::seconds crash_test_delay{5};

// Whether the environment asks for the crash test: the value is exactly "panic".
bool crash_test_requested();

// Panics with the crash-test message. Never inlined, so the stack shows it.
[[gnu::noinline]] void test_panic();

// A thread body: sleeps five seconds, then test_panic.
void test_panic_thread();

}  // namespace nurvo::crash
