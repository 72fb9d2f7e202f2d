/*
 * Decides at startup whether this process becomes the primary instance or passes its request to
 * one already running. forward_to_running_instance tries the lock, then for up to handoff_attempts
 * rounds pings the pipe and checks the other flavour's pipe, sleeping before each new try of the
 * lock. Every effect goes through HandoffSeams.
 */
#include "shell/handoff.h"

#include <fmt/format.h>

namespace nurvo::startup {

std::string other_flavour_text(std::string_view other_product, std::string_view product) {
    return fmt::format(
        "{0} is already running. Only one Nurvo can run at a time.\n\nQuit {0} from its tray "
        "icon (right-click \u2192 Quit {0}), then start {1} again.",
        other_product, product);
}

std::string refusal_text(std::string_view product, std::string_view reason) {
    return fmt::format("{} cannot start: {}; exiting", product, reason);
}

bool hand_over_if_answering(const HandoffRequest& request, const HandoffSeams& seams) {
    if (!seams.ping(request.pipe_name)) {
        return false;
    }
    // A background start only confirms that an instance answers. A foreground one lets that
    // instance take the foreground, then asks it to open the deep link or show its window.
    if (!request.background) {
        seams.allow_foreground();
        if (request.deep_link) {
            seams.send(request.pipe_name, ipc::Request{ipc::Request::OpenUrl{*request.deep_link}});
        } else {
            seams.send(request.pipe_name, ipc::Request{ipc::Request::ShowWindow{}});
        }
    }
    return true;
}

HandoffOutcome forward_to_running_instance(const HandoffRequest& request,
                                           const HandoffSeams& seams) {
    Result<bool> held = seams.try_lock();
    for (int attempt = 1; attempt <= handoff_attempts; ++attempt) {
        // Pinged even when the lock was won: the winner of a race may already serve the pipe.
        if (hand_over_if_answering(request, seams)) {
            return HandoffOutcome::handed_over;
        }
        if (request.other_flavour_pipe && seams.ping(*request.other_flavour_pipe)) {
            const std::string text =
                other_flavour_text(request.other_product_name, request.product_name);
            seams.write_error(text + "\n");
            if (!request.background) {
                seams.message_box(text, request.product_name);
            }
            return HandoffOutcome::other_flavour;
        }
        // An error from try_lock ends the handoff at once with "{product} cannot start: {reason};
        // exiting".
        if (!held) {
            // Waiting would not change it: say what is wrong at once.
            seams.refuse(refusal_text(request.product_name, held.error().message));
            return HandoffOutcome::refused;
        }
        if (*held) {
            return HandoffOutcome::primary;
        }
        // The running instance holds the lock while it starts and does not answer yet.
        seams.sleep(handoff_pause);
        held = seams.try_lock();
    }
    // After the last round, a lock won by the final try_lock still makes this process primary.
    // Only an instance that keeps the lock and stays silent through every round leads to gave_up.
    if (held && *held) {
        return HandoffOutcome::primary;
    }
    if (!held) {
        seams.refuse(refusal_text(request.product_name, held.error().message));
        return HandoffOutcome::refused;
    }
    seams.write_error(std::string(give_up_text) + "\n");
    return HandoffOutcome::gave_up;
}

}  // namespace nurvo::startup
