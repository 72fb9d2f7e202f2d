/*
 * Builds the two inputs a start passes to forward_to_running_instance. handoff_request fills a
 * HandoffRequest from the parsed command line and the build flavour. pipe_handoff_seams fills only
 * the ping, send, sleep and write_error seams over the pipe client. try_lock, refuse, message_box
 * and allow_foreground stay empty, so the caller must set them before the hand-off runs.
 */
#include "shell/handoff_pipe.h"

#include <chrono>
#include <thread>
#include <tuple>

#include "core/os/environment.h"
#include "core/os/std_error.h"
#include "core/support/build_flavour.h"
#include "ipc/request_client.h"
#include "shell/flavour.h"

namespace nurvo::startup {

namespace {

// Turned into milliseconds for ipc::RequestOptions below; it bounds each ping and each send on its
// own, not the hand-off as a whole.
constexpr std::chrono::seconds answer_limit{5};

}  // namespace

HandoffRequest handoff_request(const StartupArgs& args, std::string pipe_name) {
    const BuildFlavour flavour = build_flavour();
    const BuildFlavour other = other_flavour(flavour);
    HandoffRequest request;
    request.pipe_name = std::move(pipe_name);
    request.deep_link = args.deep_link;
    request.background = args.background;
    // Only the presence of the variable is tested, not its value; when it is present, the other
    // flavour's pipe stays unset and only this start's pipe is probed.
    if (!os::environment_variable("NURVO_IPC_NAME")) {
        request.other_flavour_pipe = std::string(default_pipe_name_of(other));
    }
    request.product_name = std::string(product_name_of(flavour));
    request.other_product_name = std::string(product_name_of(other));
    return request;
}

HandoffSeams pipe_handoff_seams() {
    const ipc::RequestOptions options{std::chrono::milliseconds(answer_limit)};
    HandoffSeams seams;
    // Only a failed request makes ping false, such as no pipe or no answer within the limit; the
    // reply's content is never looked at.
    seams.ping = [options](std::string_view name) {
        return ipc::request(name, ipc::Request{ipc::Request::Ping{}}, options).has_value();
    };
    // The same limit applies, so a send to an instance that stops answering also ends after 5 s.
    seams.send = [options](std::string_view name, const ipc::Request& request) {
        std::ignore = ipc::request(name, request, options);  // the reply does not matter
    };
    seams.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    seams.write_error = [](std::string_view text) { os::write_standard_error(text); };
    return seams;
}

}  // namespace nurvo::startup
