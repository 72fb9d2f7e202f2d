#include "media/shell_call.h"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/crash/panic.h"
#include "core/log/log.h"

namespace nurvo::media::detail {

bool run_on_fresh_thread(void (*body)(void* context), void* context) {
    bool finished = false;
    try {
        std::thread worker([&finished, body, context] {
            try {
                body(context);
                finished = true;
            } catch (...) {
                // The fault's payload is not kept: the caller only learns that it happened.
            }
        });
        worker.join();
    } catch (const std::system_error& error) {
        // No thread can be had: the system is out of threads or memory.
        NURVO_LOG_ERROR("nurvo_media::shell", "cannot start a shell-call thread: {}", error.what());
        crash::panic(fmt::format("cannot start a shell-call thread: {}", error.what()));
    }
    return finished;
}

}  // namespace nurvo::media::detail
