/*
 * Answers the IPC requests that belong to the host — show window, open URL and shutdown — by
 * calling the Host and turning its outcome into an Ok or Error response. A null host gets a fixed
 * error text. host_answer visits the request and returns nothing for any other request.
 */
#include "service/host.h"

#include <utility>
#include <variant>

namespace nurvo::service {

namespace {

using ipc::Request;
using ipc::Response;

constexpr std::string_view no_host_text = "not available in this process";

// Overload resolution prefers the three exact overloads; the template catches every other
// alternative.
struct AskHost {
    Host* host;

    std::optional<Response> operator()(const Request::ShowWindow&) const {
        return ask_to_show_window(host);
    }
    std::optional<Response> operator()(const Request::OpenUrl& open) const {
        return ask_to_open_url(host, open.url);
    }
    std::optional<Response> operator()(const Request::Shutdown&) const {
        return ask_to_shut_down(host);
    }
    template <typename ServiceRequest>
    std::optional<Response> operator()(const ServiceRequest&) const {
        return std::nullopt;
    }
};

}  // namespace

Response ok_or_error(const Result<void>& outcome) {
    if (!outcome) {
        return Response{Response::Error{outcome.error().message}};
    }
    return Response{Response::Ok{}};
}

Response ask_to_show_window(Host* host) {
    if (host == nullptr) {
        return Response{Response::Error{std::string(no_host_text)}};
    }
    return ok_or_error(host->show_window());
}

Response ask_to_open_url(Host* host, const std::string& url) {
    if (host == nullptr) {
        return Response{Response::Error{std::string(no_host_text)}};
    }
    return ok_or_error(host->open_url(url));
}

// shut_down reports no outcome, so any non-null host gets Ok.
Response ask_to_shut_down(Host* host) {
    if (host == nullptr) {
        return Response{Response::Error{std::string(no_host_text)}};
    }
    host->shut_down();
    return Response{Response::Ok{}};
}

std::optional<Response> host_answer(Host* host, const Request& request) {
    return std::visit(AskHost{host}, request.message);
}

}  // namespace nurvo::service
