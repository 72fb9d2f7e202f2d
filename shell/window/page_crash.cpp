#include "shell/window/page_crash.h"

#include "core/log/log.h"
#include "shell/window/window.h"

namespace nurvo::window {

ProcessFailure webview2_process_failure(std::int32_t kind) noexcept {
    switch (kind) {
        case 0:
            return {ProcessScope::browser, "the browser process ended"};
        case 1:
            return {ProcessScope::page, "ended"};
        case 2:
            return {ProcessScope::page, "stopped answering"};
        case 3:
            return {ProcessScope::helper, "a frame's process ended"};
        case 4:
            return {ProcessScope::helper, "a utility process ended"};
        case 5:
            return {ProcessScope::helper, "the sandbox helper ended"};
        case 6:
            return {ProcessScope::helper, "the GPU process ended"};
        case 7:
        case 8:
            return {ProcessScope::helper, "a plug-in process ended"};
        default:
            return {ProcessScope::helper, "a process of the web view ended"};
    }
}

std::optional<PageCrashStep> PageCrashes::failed(ProcessFailure failure,
                                                 std::chrono::steady_clock::time_point now) {
    switch (failure.scope) {
        case ProcessScope::page:
            return ended(failure.reason, now);
        case ProcessScope::browser:
            last_ = now;
            NURVO_LOG_WARN(log_target,
                           "webview: {}; closing the window, the next show builds it anew",
                           failure.reason);
            return PageCrashStep::close;
        case ProcessScope::helper:
            break;
    }
    NURVO_LOG_WARN(log_target, "webview: {}; the runtime starts it again", failure.reason);
    return std::nullopt;
}

PageCrashStep PageCrashes::ended(std::string_view reason,
                                 std::chrono::steady_clock::time_point now) {
    const bool again = last_ && now - *last_ < page_crash_repeat;
    last_ = now;
    if (again) {
        NURVO_LOG_WARN(log_target,
                       "webview: the page's process ended again within {} s ({}); closing the "
                       "window, the next show builds it anew",
                       page_crash_repeat.count(), reason);
        return PageCrashStep::close;
    }
    NURVO_LOG_WARN(log_target, "webview: the page's process ended ({}); loading the page again",
                   reason);
    return PageCrashStep::reload;
}

}  // namespace nurvo::window
