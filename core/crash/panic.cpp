#include "core/crash/panic.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "core/crash/annotate.h"
#include "core/crash/log_tail.h"
#include "core/crash/report.h"
#include "core/crash/session.h"
#include "core/crash/utc_timestamp.h"
#include "core/os/stack_trace.h"
#include "core/os/std_error.h"
#include "core/os/thread_name.h"

namespace nurvo::crash {
namespace {

// What install_panic_hook set up; made once and never freed, since any thread may panic up to
// the process's last moment.
struct InstalledHook {
    PanicHookContext context;
    PanicHandler previous;
    std::thread::id main_thread;
};

std::atomic<InstalledHook*> installed_hook{nullptr};
// Set while one thread writes a report; any panic meanwhile goes straight to the previous hook.
std::atomic<bool> reporting{false};
std::atomic<std::thread::id> reporting_thread{};
// Set once the reporting thread has handed over to the previous hook: a second thread waits for
// it, so its abort cannot cut the report short.
std::atomic<bool> report_finished{false};

std::string current_thread_text(std::thread::id main_thread) {
    if (std::optional<std::string> name = os::current_thread_name()) {
        return *name;
    }
    return std::this_thread::get_id() == main_thread ? "main" : "unnamed";
}

void wait_for_report() {
    const auto deadline = std::chrono::steady_clock::now() + report_wait_limit;
    while (!report_finished.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void write_panic_report(const InstalledHook& hook, const PanicInfo& info) {
    const PanicHookContext& context = hook.context;
    if (context.before_report) {
        context.before_report();
    }
    CrashReport report;
    report.kind = CrashKind::panic;
    report.app = context.app;
    report.os = context.os;
    report.time = utc_timestamp();
    report.thread = current_thread_text(hook.main_thread);
    report.message = info.message.value_or(std::string(non_text_payload));
    report.location = info.location;
    report.backtrace = annotate_backtrace(os::capture_stack_text(0), context.load_address);
    report.log_lines = log_tail(context.log_file);
    const Result<std::filesystem::path> written =
        write_report(context.data_dir, report, context.redactor);
    if (!written) {
        return;  // the marker stays: the next start reports an abnormal exit instead
    }
    os::write_standard_error(fmt::format("crash report written: {}\n", written->string()));
    end_session(context.data_dir);
    if (context.after_report) {
        context.after_report();
    }
}

void panic_hook(InstalledHook& hook, const PanicInfo& info) {
    if (reporting.exchange(true)) {
        hook.previous(info);
        if (reporting_thread.load() != std::this_thread::get_id()) {
            wait_for_report();  // another thread's report; a panic inside our own ends at once
        }
        return;
    }
    reporting_thread.store(std::this_thread::get_id());
    try {
        write_panic_report(hook, info);
    } catch (...) {
        // Out of memory while reporting: no report, and the marker stays.
    }
    reporting.store(false);
    hook.previous(info);
    report_finished.store(true);
}

void dispatch(const PanicInfo& info) {
    if (InstalledHook* hook = installed_hook.load()) {
        panic_hook(*hook, info);
    } else {
        print_panic(info);
    }
}

[[noreturn]] void on_terminate() {
    PanicInfo info;
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            info.message = error.what();
        } catch (...) {
            // No text to report.
        }
    }
    dispatch(info);
    std::abort();
}

}  // namespace

std::string location_text(const SourceLocation& where) {
    return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

void print_panic(const PanicInfo& info) {
    const InstalledHook* hook = installed_hook.load();
    const std::string thread = current_thread_text(hook ? hook->main_thread : std::thread::id());
    const std::string_view message = info.message ? *info.message : non_text_payload;
    if (info.location) {
        os::write_standard_error(
            fmt::format("panic on thread {} at {}: {}\n", thread, *info.location, message));
    } else {
        os::write_standard_error(fmt::format("panic on thread {}: {}\n", thread, message));
    }
}

void install_panic_hook(PanicHookContext context) {
    // A second installation replaces the first rather than writing two reports.
    const InstalledHook* earlier = installed_hook.load();
    PanicHandler previous = earlier != nullptr ? earlier->previous : PanicHandler(print_panic);
    // Never freed: a panic may come from any thread until the process ends.
    auto* hook = new InstalledHook{std::move(context), std::move(previous),  // NOLINT
                                   std::this_thread::get_id()};
    installed_hook.store(hook);
    std::set_terminate(on_terminate);
}

void panic(std::string_view message, SourceLocation where) {
    dispatch(PanicInfo{std::string(message), location_text(where)});
    std::abort();
}

}  // namespace nurvo::crash
