/*
 * Runs a piece of work on a new thread with a chosen stack size and blocks until the thread ends.
 * The caller's function object therefore outlives the thread that calls it.
 */
#include "core/os/sized_thread.h"

#include <windows.h>
#include <process.h>

#include <climits>

#include "core/os/win/handle.h"
#include "core/os/win/last_error.h"

namespace nurvo::os {
namespace {

unsigned __stdcall run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

Result<void> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work) {
    // _beginthreadex takes the size as unsigned, so a larger request fails as out of memory.
    if (stack_bytes > UINT_MAX) {
        return fail(error_from_code(ERROR_NOT_ENOUGH_MEMORY));
    }
    // The size reserves the stack; only what the work touches is committed.
    const auto started = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_work,
                                          const_cast<std::function<void()>*>(&work),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (started == 0) {
        return fail(last_error());
    }
    const win::Handle thread(reinterpret_cast<HANDLE>(started));
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace nurvo::os
