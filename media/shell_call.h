#pragma once
// The shell call: a desktop operation run on a fresh thread of its own, which the caller joins.
// The operation gets a thread whose COM apartment it may choose freely, whatever the caller's
// thread is in; a fault inside it becomes an error, and the caller goes on.

#include <optional>
#include <string_view>
#include <utility>

#include "core/support/result.h"

namespace nurvo::media {

inline constexpr std::string_view shell_call_panicked = "shell call panicked";

namespace detail {
// Runs `body(context)` on a new thread and waits for it to end. Returns false when it ended by
// an exception (which is discarded). Failing to start a thread ends the process.
bool run_on_fresh_thread(void (*body)(void* context), void* context);
}  // namespace detail

// Runs `operation` (which owns copies of its arguments) on a new thread and returns its result,
// or the error "shell call panicked" when it throws.
template <class Operation>
auto shell_call(Operation operation) -> decltype(operation()) {
    using ResultType = decltype(operation());
    struct Call {
        Operation operation;
        std::optional<ResultType> result;
    } call{std::move(operation), std::nullopt};
    const bool finished = detail::run_on_fresh_thread(
        [](void* context) {
            Call& running = *static_cast<Call*>(context);
            running.result.emplace(running.operation());
        },
        &call);
    if (!finished || !call.result) {
        return fail(std::string(shell_call_panicked));
    }
    return std::move(*call.result);
}

}  // namespace nurvo::media
