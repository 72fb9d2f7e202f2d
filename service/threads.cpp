/*
 * Starts threads that name themselves before running their body, turning a failed start into the
 * system's text; start_detached goes through an injected starter and detaches what it makes.
 */
#include "service/threads.h"

#include <system_error>

#include "core/os/thread_name.h"

namespace nurvo::service {

Result<std::thread> start_named_thread(std::string name, ThreadBody body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            os::set_current_thread_name(name);
            body();
        });
    } catch (const std::system_error& error) {
        // std::thread throws system_error when no thread can be made; its code's message becomes
        // the failure.
        return fail(error.code().message());
    }
}

Result<void> start_detached(const ThreadStarter& starter, std::string name, ThreadBody body) {
    auto thread = starter(std::move(name), std::move(body));
    if (!thread) {
        return fail(std::move(thread.error()));
    }
    thread->detach();
    return {};
}

}  // namespace nurvo::service
