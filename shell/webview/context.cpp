/*
 * Builds the application configuration. build_context fills the origins, access list, permission
 * table and assets and leaves the other parts at their defaults. build_context_thread runs a
 * builder on a sized thread and waits for it.
 */
#include "shell/webview/context.h"

#include "core/crash/panic.h"
#include "core/os/thread_name.h"

namespace nurvo::webview {

AppContext build_context(std::span<const std::string_view> page_commands) {
    AppContext context;
    context.origins = native_origins();
    context.access = access_list(page_commands);
    context.permissions = permission_table(page_commands);
    context.assets = embedded_assets();
    return context;
}

std::optional<AppContext> build_context_thread(const std::function<AppContext()>& build,
                                               const SizedThreadRunner& run) {
    std::optional<AppContext> context;
    // Capturing by reference is sound because run waits for the work to end.
    const Result<void> ran = run(context_stack_bytes, [&context, &build] {
        os::set_current_thread_name("nurvo-context");
        // Nothing may leave the thread: a failure is the missing context.
        try {
            context = build();
        } catch (...) {
            // Any exception leaves the result empty instead of escaping the thread.
            context.reset();
        }
    });
    if (!ran) {
        crash::panic(context_thread_failed_text);
    }
    return context;
}

}  // namespace nurvo::webview
