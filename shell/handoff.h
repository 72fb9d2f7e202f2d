#pragma once
// The single-instance hand-off: a start that finds a running instance hands its request over
// (show the window, or its deep link) and ends; a start of the other flavour while one runs is
// refused with a message; a start that holds the instance lock and meets nobody becomes the
// primary instance. Over seams, so the loop runs against a fake clock in tests.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "ipc/wire/request.h"

namespace nurvo::startup {

inline constexpr int handoff_attempts = 40;
inline constexpr std::chrono::milliseconds handoff_pause{250};
inline constexpr std::string_view give_up_text =
    "another Nurvo holds the instance lock but does not answer; exiting";

struct HandoffSeams {
    // The instance lock: true once owned (kept for life), false while another holds it, an
    // error when it cannot be tried at all.
    std::function<Result<bool>()> try_lock;
    // Whether the instance serving `pipe` answers "ping": any answer counts, errors too.
    std::function<bool(std::string_view pipe)> ping;
    // Hands `request` to `pipe`; its answer and any error are ignored.
    std::function<void(std::string_view pipe, const ipc::Request& request)> send;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(std::string_view)> write_error;  // standard error
    // Why this start cannot go on, one line: on standard error and in the log.
    std::function<void(std::string_view)> refuse;
    // A box with an information icon and one OK button, waited for.
    std::function<void(std::string_view text, std::string_view caption)> message_box;
    std::function<void()> allow_foreground;  // lets the running instance take the foreground
};

struct HandoffRequest {
    std::string pipe_name;                 // this start's pipe base name
    std::optional<std::string> deep_link;  // handed over instead of "show the window"
    bool background = false;               // nothing is handed over; no box
    // Unset when NURVO_IPC_NAME is set (also to an empty value): the other flavour is not
    // probed.
    std::optional<std::string> other_flavour_pipe;
    std::string product_name;        // this flavour's
    std::string other_product_name;  // the other flavour's
};

enum class HandoffOutcome {
    primary,        // this process owns the instance lock: go on
    handed_over,    // a running instance answered: exit 0
    other_flavour,  // the other flavour runs: exit 0
    gave_up,        // the lock is held but nobody answers: exit 0
    refused,        // the lock cannot be tried and nobody answers: exit 1
};

// "{product} cannot start: {reason}; exiting"
std::string refusal_text(std::string_view product, std::string_view reason);

// "{0} is already running. Only one Nurvo can run at a time.\n\nQuit {0} from its tray icon
// (right-click → Quit {0}), then start {1} again."
std::string other_flavour_text(std::string_view other_product, std::string_view product);

HandoffOutcome forward_to_running_instance(const HandoffRequest& request,
                                           const HandoffSeams& seams);

// When the instance serving the request's pipe answers, hands it this start's request (nothing
// for a background start) and returns true; false when it does not answer. It takes no lock and
// never waits for one: the first try of forward_to_running_instance, and what a program can try
// before it loads what a primary instance needs.
bool hand_over_if_answering(const HandoffRequest& request, const HandoffSeams& seams);

}  // namespace nurvo::startup
