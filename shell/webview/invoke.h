#pragma once
// Page calls: the access check, then the host's own commands or the program's command handler,
// and the one answer each call gets (a JSON value to resolve with, or one to reject with).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/support/result.h"
#include "shell/webview/http.h"

namespace nurvo::webview {

inline constexpr std::size_t invoke_body_limit = 16 * 1024 * 1024;
inline constexpr std::string_view no_answer_text = "the command ended without an answer";

// The one answer of a call; movable, answered once from any thread. Dropped unanswered, it
// rejects with "the command ended without an answer".
class Reply {
  public:
    // ok: resolve with `json`, else reject with it. Called once, on any thread.
    using Sink = std::function<void(bool ok, std::string json)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(std::string json) { answer(true, std::move(json)); }
    void reject(std::string json) { answer(false, std::move(json)); }
    // Rejects with `text` as a JSON string (how the program's failures reach the page).
    void reject_text(std::string_view text);
    bool answered() const noexcept { return !sink_; }

  private:
    void answer(bool ok, std::string json);
    Sink sink_;
};

// How a call's body is to be read.
enum class Content : std::uint8_t {
    json,  // a JSON object of named arguments (an empty body stands for {})
    raw,   // bytes the command reads itself
};

// One call of a program command, as the command handler gets it. JSON bodies arrive unparsed,
// so that a command which runs off the loop's thread also reads its arguments there.
struct CommandCall {
    std::string name;
    Content content = Content::json;
    std::vector<std::uint8_t> body;
    Headers headers;
    std::string window_label;
    Reply reply;
};

// The call's named arguments in the pages' form: {} for an empty or raw body; otherwise the
// reader's error, or "expected a JSON object" for any other value.
Result<json::Value> read_arguments(const CommandCall& call);

// The program's command handler: false when it does not know the name (the call is then
// answered "Command {} not found"). It may keep the reply and answer later from any thread.
using InvokeHandler = std::function<bool(CommandCall& call)>;

// The host's own commands ("host:..."), on the loop thread.
using HostCommandHandler =
    std::function<void(std::string_view name, const json::Value& args, Reply reply)>;

// Serves one POST to the invoke origin. The access check (window, origin, name) comes first; a
// body over 16 MiB is refused next; then the host or the handler answers through `reply`.
void handle_invoke(const Request& request, std::string_view window_label,
                   std::string_view pages_origin, const InvokeHandler& handler,
                   const HostCommandHandler& host, Reply reply);

// A JSON call that came as a message from the page's host object rather than as a request.
struct PageMessage {
    std::string key;  // the key the sender holds
    std::string name;
    std::string body;  // the arguments' JSON text ("" stands for {})
    Headers headers;
};

// Where a page message came from: the window's own key, which only the host script of its top
// document holds (a message carries no frame), and the address of the document the window
// shows.
struct MessageSource {
    std::string_view window_label;
    std::string_view window_key;
    std::string_view document_url;
};

// Serves one page message as handle_invoke serves a request: a sender without the window's key,
// or a document of another origin than the pages', is refused like a request of another
// origin; then the same checks, limit and answers.
void handle_message(PageMessage message, const MessageSource& source, std::string_view pages_origin,
                    const InvokeHandler& handler, const HostCommandHandler& host, Reply reply);

// "scheme://authority" of an absolute address; empty when it has none.
std::string_view url_origin(std::string_view url) noexcept;

// "%3A" and the like decoded; a bad escape stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace nurvo::webview
