// Page calls before the handler: the access check first, the size limit, the host's commands,
// the handler's "not handled", and a reply dropped unanswered; the same for calls that come as
// page messages, whose sender must hold the window's key and show a page of the pages' origin;
// the host script's event text.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.h"
#include "core/testing/captured_log.h"
#include "shell/webview/host_script.h"
#include "shell/webview/invoke.h"

namespace nurvo::webview {
namespace {

// This holds the final reply of a call or message: whether it resolved, and its JSON text.
struct Answer {
    bool ok = false;
    std::string json;
};

// Bench records what reaches the handler, what reaches the host, and the final answer. knows =
// false makes the handler report a name as unknown. keep_reply makes it take the reply and answer
// it later.
struct Bench {
    std::optional<Answer> answer;
    std::vector<std::string> handled;
    std::vector<std::string> host_calls;
    bool knows = true;
    bool keep_reply = false;
    std::optional<Reply> kept;

    // This handler serves page messages. It records the name, the body's length and each header,
    // then answers with the body unchanged.
    InvokeHandler handler() {
        return [this](CommandCall& call) {
            std::string line = call.name + " " + std::to_string(call.body.size());
            for (const auto& [name, value] : call.headers) {
                line += " " + name + "=" + value;
            }
            handled.push_back(line);
            call.reply.resolve(std::string(call.body.begin(), call.body.end()));
            return true;
        };
    }

    // The host handler records the name followed by its arguments written compactly, so the tests
    // can see the arguments the host got.
    void message(PageMessage message, const MessageSource& source) {
        handle_message(
            std::move(message), source, "app://localhost", handler(),
            [this](std::string_view name, const json::Value& args, Reply reply) {
                std::string line(name);
                json::write(line, args, json::Layout::compact);
                host_calls.push_back(line);
                reply.resolve("true");
            },
            Reply([this](bool ok, std::string json) {
                answer = Answer{ok, std::move(json)};
            }));
    }

    void call(const std::string& command, std::string_view label = "main",
              std::string_view origin = "app://localhost", std::string body = "{}",
              std::string type = "application/json") {
        Request request;
        request.method = "POST";
        request.uri = "ipc://localhost/" + command;
        request.headers = {{"Origin", std::string(origin)}, {"Content-Type", type}};
        request.body.assign(body.begin(), body.end());
        handle_invoke(
            request, label, "app://localhost",
            [this](CommandCall& call) {
                handled.push_back(call.name + " " + std::to_string(call.body.size()));
                // Returning false tells handle_invoke the name is unknown, which it answers as
                // "Command X not found".
                if (!knows) {
                    return false;
                }
                if (keep_reply) {
                    // Moving the reply out leaves the call open. The answer comes only when kept
                    // is resolved.
                    kept.emplace(std::move(call.reply));
                } else if (call.name != "drop") {
                    // read_arguments reads the body as a JSON object. Its error message becomes
                    // the rejection.
                    Result<json::Value> read = read_arguments(call);
                    if (!read) {
                        call.reply.reject_text(read.error().message);
                        return true;
                    }
                    std::string args;
                    json::write(args, *read, json::Layout::compact);
                    call.reply.resolve(args);
                }
                return true;
            },
            [this](std::string_view name, const json::Value&, Reply reply) {
                host_calls.emplace_back(name);
                reply.resolve("true");
            },
            Reply([this](bool ok, std::string json) {
                answer = Answer{ok, std::move(json)};
            }));
    }
};

// The refused cases are another window, a foreign origin, a look-alike host, and an updater name
// written with ":" or with "%3A". The name is decoded before the check, so escaping does not get
// it through.
TEST(Invoke, RefusedCallsNeverReachAHandler) {
    struct Case {
        const char* name;
        const char* label;
        const char* origin;
    };
    const Case cases[] = {
        {"status", "other", "app://localhost"},
        {"status", "main", "https://example.com"},
        {"status", "main", "app://localhost.evil"},
        {"host:updater.check", "main", "app://localhost"},
        {"host%3Aupdater.check", "main", "app://localhost"},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.call(c.name, c.label, c.origin);
        ASSERT_TRUE(bench.answer) << c.name;
        EXPECT_FALSE(bench.answer->ok);
        // The 14 characters are the opening quote and "not allowed: ", the start of the JSON
        // string given for a refusal.
        EXPECT_EQ(bench.answer->json.substr(0, 14), "\"not allowed: ") << bench.answer->json;
        EXPECT_TRUE(bench.handled.empty());
        EXPECT_TRUE(bench.host_calls.empty());
    }
}

// The escaped "host%3Awindow.close" decodes to one of the nine host commands and goes only to the
// host. `{"a":[1,"x"]}` is 13 bytes, which the handler's record shows.
TEST(Invoke, TheNineGoToTheHostAndOtherNamesToTheHandler) {
    Bench bench;
    bench.call("host%3Awindow.close");
    EXPECT_EQ(bench.host_calls, (std::vector<std::string>{"host:window.close"}));
    bench.call("status", "main", "app://localhost", "{\"a\":[1,\"x\"]}");
    EXPECT_EQ(bench.handled, (std::vector<std::string>{"status 13"}));
    ASSERT_TRUE(bench.answer);
    EXPECT_TRUE(bench.answer->ok);
    EXPECT_EQ(bench.answer->json, "{\"a\":[1,\"x\"]}");
}

// An unknown name is given back exactly as the page sent it, capital letter included.
TEST(Invoke, AnUnknownNameIsNotFound) {
    Bench bench;
    bench.knows = false;
    bench.call("Status");
    ASSERT_TRUE(bench.answer);
    EXPECT_FALSE(bench.answer->ok);
    EXPECT_EQ(bench.answer->json, "\"Command Status not found\"");
}

// Each call is traced at debug under "Nurvo::app" with the decoded name written as a JSON string.
// "a%0Ab%22" decodes to a newline and a quote, shown as \n and \". Refused calls and page messages
// are traced too.
TEST(Invoke, AVerboseStartTracesEachCallWithThePagesTextEscaped) {
    auto& log = testing::CapturedLog::fresh();
    Bench bench;
    bench.call("status");
    bench.call("a%0Ab%22", "other");  // a refused call is traced too
    bench.message(PageMessage{"k", "get_settings", "", {}},
                  MessageSource{"main", "k", "app://localhost/library.html"});
    std::vector<std::string> lines;
    for (const testing::CapturedRecord& record : log.records()) {
        EXPECT_EQ(record.level, log::Level::debug);
        lines.push_back(record.target + ": " + record.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"(Nurvo::app: page call "status" from window "main")",
                         R"(Nurvo::app: page call "a\nb\"" from window "other")",
                         R"(Nurvo::app: page call "get_settings" from window "main")"}));

    // At info the trace lines are filtered out, so the count stays at 3.
    testing::CapturedLog::set_level(log::LevelFilter::info);
    bench.call("status");
    EXPECT_EQ(log.records().size(), 3U);
}

// A reply destroyed without an answer rejects with its own text, so the page is never left
// waiting.
TEST(Invoke, AReplyDroppedUnansweredRejects) {
    Bench bench;
    bench.call("drop");
    ASSERT_TRUE(bench.answer);
    EXPECT_FALSE(bench.answer->ok);
    EXPECT_EQ(bench.answer->json, "\"the command ended without an answer\"");
}

// A reply answers only once. The second resolve is dropped and the answer stays "1".
TEST(Invoke, AKeptReplyIsAnsweredLaterOnce) {
    Bench bench;
    bench.keep_reply = true;
    bench.call("later");
    EXPECT_FALSE(bench.answer);
    bench.kept->resolve("1");
    bench.kept->resolve("2");  // a second answer goes nowhere
    ASSERT_TRUE(bench.answer);
    EXPECT_EQ(bench.answer->json, "1");
}

// A raw body reaches the handler whole. One byte over invoke_body_limit is rejected before any
// handler runs.
TEST(Invoke, RawBodiesArriveWholeUpToTheLimit) {
    Bench bench;
    bench.call("library_save_thumb", "main", "app://localhost", std::string(1000, 'j'),
               "image/jpeg");
    EXPECT_EQ(bench.handled, (std::vector<std::string>{"library_save_thumb 1000"}));

    Bench big;
    big.call("library_save_thumb", "main", "app://localhost",
             std::string(invoke_body_limit + 1, 'j'), "image/jpeg");
    ASSERT_TRUE(big.answer);
    EXPECT_FALSE(big.answer->ok);
    EXPECT_TRUE(big.handled.empty());
}

// The handler always gets the raw body, even when it is invalid JSON. read_arguments turns an
// empty body into {}, and with a repeated key the later value wins. Arrays and strings are
// rejected, and so is truncated JSON, with the parser's own message, which is not checked here.
TEST(Invoke, JsonBodiesReachTheHandlerUnreadAndReadAsObjectsOnly) {
    struct Case {
        const char* body;
        bool ok;
        const char* answer;
    };
    const Case cases[] = {
        {"", true, "{}"},
        {"{\"b\":1,\"a\":2,\"b\":3}", true, "{\"a\":2,\"b\":3}"},
        {"[1,2]", false, "\"expected a JSON object\""},
        {"\"text\"", false, "\"expected a JSON object\""},
        {"{\"a\":", false, nullptr},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.call("status", "main", "app://localhost", c.body);
        // strlen of the case's body is the raw length the handler must see.
        EXPECT_EQ(bench.handled,
                  (std::vector<std::string>{"status " + std::to_string(std::strlen(c.body))}));
        ASSERT_TRUE(bench.answer) << c.body;
        EXPECT_EQ(bench.answer->ok, c.ok) << c.body;
        if (c.answer != nullptr) {
            EXPECT_EQ(bench.answer->json, c.answer);
        }
    }
}

// The sender's key must equal the window's key exactly. A window with an empty key refuses every
// message. The document's origin must equal the pages' origin exactly, so a longer host, a port,
// an empty document or about:blank is refused. A served message passes its headers plus a JSON
// Content-Type, and `{"a":1}` is 7 bytes.
TEST(PageMessages, OnlyTheWindowsKeyFromAPageOfThePagesOriginIsServed) {
    struct Case {
        const char* what;
        const char* key;     // the sender's
        const char* window;  // the window's
        const char* label;
        const char* document;
        const char* name;
        const char* handled;  // null: refused before any handler
    };
    const Case cases[] = {
        {"served", "k3y", "k3y", "main", "app://localhost/library.html#settings", "status",
         "status 7 x-a=1 Content-Type=application/json"},
        {"no key", "", "k3y", "main", "app://localhost/library.html", "status", nullptr},
        {"another key", "k3x", "k3y", "main", "app://localhost/library.html", "status", nullptr},
        {"a longer key", "k3yy", "k3y", "main", "app://localhost/library.html", "status", nullptr},
        {"a window without key", "", "", "main", "app://localhost/library.html", "status", nullptr},
        {"another origin", "k3y", "k3y", "main", "https://example.com/library.html", "status",
         nullptr},
        {"a longer host", "k3y", "k3y", "main", "app://localhost.evil/library.html", "status",
         nullptr},
        {"a port", "k3y", "k3y", "main", "app://localhost:80/library.html", "status", nullptr},
        {"no document yet", "k3y", "k3y", "main", "", "status", nullptr},
        {"about:blank", "k3y", "k3y", "main", "about:blank", "status", nullptr},
        {"another window", "k3y", "k3y", "other", "app://localhost/library.html", "status",
         nullptr},
        {"an updater command", "k3y", "k3y", "main", "app://localhost/library.html",
         "host:updater.check", nullptr},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.message(PageMessage{c.key, c.name, "{\"a\":1}", {{"x-a", "1"}}},
                      MessageSource{c.label, c.window, c.document});
        ASSERT_TRUE(bench.answer) << c.what;
        // No case uses a window command, so the host is never called, whether the message is
        // served or refused.
        EXPECT_TRUE(bench.host_calls.empty()) << c.what;
        if (c.handled == nullptr) {
            EXPECT_FALSE(bench.answer->ok) << c.what;
            EXPECT_EQ(bench.answer->json, "\"not allowed: " + std::string(c.name) + "\"") << c.what;
            EXPECT_TRUE(bench.handled.empty()) << c.what;
        } else {
            EXPECT_TRUE(bench.answer->ok) << c.what;
            EXPECT_EQ(bench.answer->json, "{\"a\":1}") << c.what;
            EXPECT_EQ(bench.handled, (std::vector<std::string>{c.handled})) << c.what;
        }
    }
}

// Messages follow the same rules as requests. An empty argument text becomes {}, arguments that
// are not an object are rejected with a text naming the command, and the same size limit applies.
TEST(PageMessages, HostCommandsAndTheLimitsAreThoseOfRequests) {
    const MessageSource source{"main", "k", "app://localhost/library.html"};
    Bench bench;
    bench.message(PageMessage{"k", "host:window.set_fullscreen", "{\"on\":true}", {}}, source);
    EXPECT_EQ(bench.host_calls,
              (std::vector<std::string>{"host:window.set_fullscreen{\"on\":true}"}));
    bench.message(PageMessage{"k", "host:window.close", "", {}}, source);
    EXPECT_EQ(bench.host_calls.back(), "host:window.close{}");
    bench.message(PageMessage{"k", "host:window.set_fullscreen", "[1]", {}}, source);
    EXPECT_EQ(bench.answer->json,
              "\"the arguments of host:window.set_fullscreen are not a JSON object\"");
    // The rejected call with "[1]" never reached the host, so only the first two calls are
    // recorded.
    EXPECT_EQ(bench.host_calls.size(), 2U);

    Bench big;
    big.message(PageMessage{"k", "status", std::string(invoke_body_limit + 1, ' '), {}}, source);
    ASSERT_TRUE(big.answer);
    EXPECT_EQ(big.answer->json, "\"the call status is too large (more than 16 MiB)\"");
    EXPECT_TRUE(big.handled.empty());
}

// url_origin keeps the scheme, "://" and the authority, port and user part included, and stops at
// the path, the query or the fragment. An empty authority, a missing "://", an empty scheme or
// empty input gives an empty origin.
TEST(PageMessages, AnAddressesOriginIsItsSchemeAndAuthority) {
    const std::pair<const char*, const char*> cases[] = {
        {"app://localhost/library.html?a#b", "app://localhost"},
        {"app://localhost", "app://localhost"},
        {"app://localhost?x", "app://localhost"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
        {"app://user@localhost/x", "app://user@localhost"},
        {"app:///x", ""},
        {"about:blank", ""},
        {"://x/", ""},
        {"", ""},
    };
    for (const auto& [url, origin] : cases) {
        EXPECT_EQ(url_origin(url), origin) << url;
    }
}

// deliver_script passes both the event name and its JSON as string literals, so the payload is
// text and not script; "</script>" stays inside the string. The call runs only if
// window.__NURVO_HOST__ exists.
TEST(HostScript, EventsAreHandedOverAsStringLiterals) {
    EXPECT_EQ(deliver_script("nurvo://warning", "\"buffer_reset\""),
              "window.__NURVO_HOST__ && window.__NURVO_HOST__.__deliver(\"nurvo://warning\", "
              "\"\\\"buffer_reset\\\"\");");
    EXPECT_EQ(deliver_script("e", "{\"t\":\"</script>\"}"),
              "window.__NURVO_HOST__ && window.__NURVO_HOST__.__deliver(\"e\", "
              "\"{\\\"t\\\":\\\"</script>\\\"}\");");
    // host_script writes the invoke base into the script. A media base or key that is not given is
    // written as null, and a key that is given is quoted with its quote escaped.
    const std::string script = host_script("ipc://localhost");
    EXPECT_NE(script.find("const INVOKE = \"ipc://localhost\";"), std::string::npos);
    EXPECT_NE(script.find("const MEDIA_BASE = null;"), std::string::npos);
    const std::string with_media =
        host_script("ipc://localhost", {"http://127.0.0.1:1/t/clip/", "nurvo://localhost/thumb/"});
    EXPECT_NE(with_media.find("const MEDIA_BASE = \"http://127.0.0.1:1/t/clip/\";"),
              std::string::npos);
    EXPECT_NE(with_media.find("const THUMB_BASE = \"nurvo://localhost/thumb/\";"),
              std::string::npos);
    EXPECT_NE(script.find("const KEY = null;"), std::string::npos);
    EXPECT_NE(host_script("ipc://localhost", {}, "a\"b").find("const KEY = \"a\\\"b\";"),
              std::string::npos);
}

}  // namespace
}  // namespace nurvo::webview
