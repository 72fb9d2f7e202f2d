#pragma once
// The one way a fatal internal failure ends the process: crash::panic, and std::terminate for
// exceptions nobody caught. Once the hook is installed, the failing thread writes a panic
// report (message, location, stack, log tail) before the previous hook prints the failure and
// the process aborts. Execution never continues after a panic.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "core/crash/redactor.h"

namespace nurvo::crash {

inline constexpr std::string_view non_text_payload = "(non-text panic payload)";
// How long a second panicking thread waits for the report in progress before the process ends.
inline constexpr std::chrono::seconds report_wait_limit{10};

// Where a panic was raised: std::source_location, or where the standard library lacks it (as
// for Clang with this library, in the fuzz and tidy builds) the same interface without columns.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
  public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }
    constexpr unsigned column() const noexcept { return 0; }

  private:
    const char* file_ = "";
    unsigned line_ = 0;
};
#endif

struct PanicInfo {
    std::optional<std::string> message;   // none: the failure carried no text
    std::optional<std::string> location;  // "file:line:column"
};

using PanicHandler = std::function<void(const PanicInfo&)>;

struct PanicHookContext {
    std::optional<std::uint64_t> load_address;  // the program image's, for frame offsets
    std::filesystem::path data_dir;
    std::filesystem::path log_file;
    std::string app;
    std::string os;
    Redactor redactor;
    // Test seams, run on the reporting thread just before the report is written and just after
    // it was written (and announced).
    std::function<void()> before_report;
    std::function<void()> after_report;
};

// Installs the report-writing hook for the whole process in place of the current one (the
// default prints the failure to standard error), which it calls after each report. Also routes
// std::terminate here. The calling thread counts as the main thread. Call once, at start-up.
void install_panic_hook(PanicHookContext context);

// Ends the process through the installed hook.
[[noreturn]] void panic(std::string_view message, SourceLocation where = SourceLocation::current());

// The default hook: "panic on thread {name} at {location}: {message}" on standard error.
void print_panic(const PanicInfo& info);

// "file:line:column".
std::string location_text(const SourceLocation& where);

}  // namespace nurvo::crash
