/*
 * Serves page calls from two entry points, handle_invoke for POST requests and handle_message for
 * script messages. Each traces the call, asks route_call whether and where it may go, then hands
 * it to dispatch, which applies the size limit and passes it to the host's commands or the
 * program's handler. Reply carries the single answer: one dropped or overwritten unanswered still
 * rejects.
 */
#include "shell/webview/invoke.h"

#include <span>

#include "core/json/parse.h"
#include "core/json/writer.h"
#include "core/log/log.h"
#include "core/support/percent.h"
#include "shell/webview/access.h"

namespace nurvo::webview {
namespace {

constexpr std::string_view log_target = "Nurvo::app";

std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// The call's name: the path of "{origin}/{name}", without query or fragment, decoded.
std::string call_name(std::string_view uri) {
    std::size_t start = 0;
    if (const std::size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
        start = uri.find('/', scheme + 3);
        if (start == std::string_view::npos) {
            return {};
        }
    }
    std::string_view path = uri.substr(start);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return percent_decode(path);
}

std::string_view body_text(std::span<const std::uint8_t> body) {
    // A view over the same bytes, not a copy; it is valid only while the body lives.
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

bool is_json(const Headers& headers) {
    // A call without Content-Type counts as JSON; "application/json; charset=utf-8" matches by
    // prefix, and the value is compared case-sensitively.
    const std::string* type = find_header(headers, "content-type");
    return type == nullptr || type->starts_with("application/json");
}

}  // namespace

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // This Reply's pending call is rejected before the other's sink is taken, so it is never
        // left waiting.
        if (sink_) {
            answer(false, json_string(no_answer_text));
        }
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (sink_) {
        answer(false, json_string(no_answer_text));
    }
}

void Reply::reject_text(std::string_view text) {
    reject(json_string(text));
}

void Reply::answer(bool ok, std::string json) {
    // The sink is taken out before it runs, so a second answer finds none and does nothing.
    if (Sink sink = std::exchange(sink_, nullptr)) {
        sink(ok, std::move(json));
    }
}

Result<json::Value> read_arguments(const CommandCall& call) {
    if (call.content == Content::raw || call.body.empty()) {
        return json::Value::object({});
    }
    Result<json::Value> parsed = json::parse(body_text(call.body), json::Form::pages);
    if (!parsed) {
        return parsed;
    }
    if (!parsed->is_object()) {
        return fail("expected a JSON object", ErrorKind::invalid_input);
    }
    return parsed;
}

std::string percent_decode(std::string_view text) {
    return *percent::decode(text, percent::BadEscape::keep);
}

namespace {

// A verbose start traces the pages' calls, by request or by message (how soon a page comes
// alive, what it asks for); the name is the page's text, so it is logged quoted and escaped.
void trace_call(std::string_view name, std::string_view window_label) {
    NURVO_LOG_DEBUG(log_target, "page call {} from window {}", json_string(name),
                    json_string(window_label));
}

// Past the access check: the host's own commands, or the program's handler. The body is copied
// only for the handler, once it is known to be within the limit.
void dispatch(Route route, const std::string& name, Content content,
              std::span<const std::uint8_t> body, Headers headers, std::string_view window_label,
              const InvokeHandler& handler, const HostCommandHandler& host, Reply reply) {
    // Checked before the route, so host commands are bound too; the limit is 16 * 1024 * 1024 =
    // 16777216 bytes, and a body of exactly that size passes.
    if (body.size() > invoke_body_limit) {
        reply.reject_text("the call " + name + " is too large (more than 16 MiB)");
        return;
    }
    if (route == Route::host) {
        // The host's own commands are few and small: their arguments are read here.
        json::Value args = json::Value::object({});
        if (content == Content::json && !body.empty()) {
            Result<json::Value> parsed = json::parse(body_text(body), json::Form::pages);
            if (!parsed || !parsed->is_object()) {
                reply.reject_text("the arguments of " + name + " are not a JSON object");
                return;
            }
            args = std::move(*parsed);
        }
        host(name, args, std::move(reply));
        return;
    }
    CommandCall call{name,
                     content,
                     std::vector<std::uint8_t>(body.begin(), body.end()),
                     std::move(headers),
                     std::string(window_label),
                     std::move(reply)};
    // If the handler moved the reply out of call, this rejection finds no sink and does nothing; a
    // true return that leaves the reply in call still ends in the no-answer rejection when call
    // goes out of scope.
    if (!handler || !handler(call)) {
        call.reply.reject_text(not_found_text(name));
    }
}

// Compared in full whatever the first difference: the time says nothing of the key.
bool same_key(std::string_view given, std::string_view expected) noexcept {
    // An empty expected key never matches; a size mismatch returns at once, and only keys of equal
    // length go through the full loop.
    if (expected.empty() || given.size() != expected.size()) {
        return false;
    }
    unsigned char differs = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        differs |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return differs == 0;
}

}  // namespace

void handle_invoke(const Request& request, std::string_view window_label,
                   std::string_view pages_origin, const InvokeHandler& handler,
                   const HostCommandHandler& host, Reply reply) {
    // The name is traced before the access check, so refused calls are logged too.
    const std::string name = call_name(request.uri);
    trace_call(name, window_label);
    const std::string* origin = find_header(request.headers, "origin");
    const Route route = route_call(window_label, origin != nullptr ? *origin : std::string_view(),
                                   name, pages_origin);
    // A method other than POST gets the same not-allowed answer as a refused route.
    if (route == Route::refused || request.method != "POST") {
        reply.reject_text(not_allowed_text(name));
        return;
    }
    const Content content = is_json(request.headers) ? Content::json : Content::raw;
    dispatch(route, name, content, request.body, request.headers, window_label, handler, host,
             std::move(reply));
}

void handle_message(PageMessage message, const MessageSource& source, std::string_view pages_origin,
                    const InvokeHandler& handler, const HostCommandHandler& host, Reply reply) {
    trace_call(message.name, source.window_label);
    // A wrong key counts as no origin, so route_call judges the message like a request from
    // nowhere; the origin is a view into source.document_url.
    const std::string_view origin =
        same_key(message.key, source.window_key) ? url_origin(source.document_url) : "";
    const Route route = route_call(source.window_label, origin, message.name, pages_origin);
    if (route == Route::refused) {
        reply.reject_text(not_allowed_text(message.name));
        return;
    }
    // The handler sees the same content type a JSON request carries.
    message.headers.emplace_back("Content-Type", "application/json");
    // The span points into message.body, which is not moved and lives until this function returns;
    // dispatch copies it before then when the handler needs it.
    const std::span<const std::uint8_t> body(
        reinterpret_cast<const std::uint8_t*>(message.body.data()), message.body.size());
    dispatch(route, message.name, Content::json, body, std::move(message.headers),
             source.window_label, handler, host, std::move(reply));
}

std::string_view url_origin(std::string_view url) noexcept {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) {
        return {};
    }
    const std::size_t end = url.find_first_of("/?#", scheme + 3);
    const std::string_view origin = url.substr(0, end);
    return origin.size() > scheme + 3 ? origin : std::string_view();
}

}  // namespace nurvo::webview
