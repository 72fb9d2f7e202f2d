/*
 * Runs a function on a new thread with a chosen stack size and waits for it to finish, so the call
 * blocks just as a direct call would.
 */
#include "core/os/sized_thread.h"

#include <pthread.h>

#include "core/os/posix/last_error.h"

namespace nurvo::os {
namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

Result<void> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (const int code = ::pthread_attr_init(&attributes); code != 0) {
        return fail(error_from_errno(code));
    }
    // If the system refuses the stack size, no thread is created; the attributes are destroyed
    // either way before any error is returned.
    int code = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (code == 0) {
        // Passing the address of work relies on the join below, which keeps the caller and its
        // function alive until the thread ends.
        code = ::pthread_create(&thread, &attributes, run_work,
                                const_cast<std::function<void()>*>(&work));
    }
    ::pthread_attr_destroy(&attributes);
    if (code != 0) {
        return fail(error_from_errno(code));
    }
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace nurvo::os
