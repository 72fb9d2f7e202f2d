#pragma once
// What the process around the service owns and decides: its window, sign-in links and its end.
// The pipe's show_window, open_url and shutdown requests are answered by asking it, wherever they
// arrive. In the program the shell is the host; a process without a window gives its own.

#include <optional>
#include <string>

#include "core/support/result.h"
#include "ipc/wire/request.h"
#include "ipc/wire/response.h"

namespace nurvo::service {

class Host {
  public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    // Opens the window or brings it to the front; the reason when the process has none.
    virtual Result<void> show_window() = 0;
    // A link handed over by a second start (an account sign-in).
    virtual Result<void> open_url(const std::string& url) = 0;
    // Ends the process; the service is shut down on the way.
    virtual void shut_down() = 0;
};

// Ok, or an error with the outcome's text: the answer of a request that answers nothing else.
ipc::Response ok_or_error(const Result<void>& outcome);

// The answers of the host's three requests: ok, or the host's error text. Without a host they
// answer that nothing in this process takes them.
ipc::Response ask_to_show_window(Host* host);
ipc::Response ask_to_open_url(Host* host, const std::string& url);
ipc::Response ask_to_shut_down(Host* host);

// The answer to a request the host owns; none for any other request (those are the service's).
std::optional<ipc::Response> host_answer(Host* host, const ipc::Request& request);

}  // namespace nurvo::service
