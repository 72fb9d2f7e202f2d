// Requests and responses over this system's real transport (a Unix socket on Linux, a named pipe
// on Windows, run under Wine): the request server with the example handler, and the client's
// reading of what a server answers.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "ipc/line_reader.h"
#include "ipc/request_client.h"
#include "ipc/request_server.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "ipc/transport.h"

// GCC 12 takes optional strings copied into the requests' variants for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;
using testing::example_handler;
using testing::next_line;

// One ping request shared by the tests below.
const Request ping{Request::Ping{}};

// runtime_ is declared first, so it is destroyed last: the server stops before the private runtime
// folder and its variable go away.
class RequestPipeTest : public ::testing::Test {
  protected:
    // An ASSERT failure returns from start early and leaves `server` empty.
    template <class Handler>
    void start(std::shared_ptr<const Handler> handler) {
        auto started = serve(name, std::move(handler));
        ASSERT_TRUE(started.has_value()) << started.error().message;
        server = std::move(*started);
    }

    testing::PrivateRuntimeFolder runtime_;
    std::string name = testing::unique_pipe_name();
    IpcServer server;
};

// The URL has non-ASCII text, quotes and a backslash, so the echo tests JSON escaping both ways.
TEST_F(RequestPipeTest, AnswersRequestsWithTheHandlersResponses) {
    start(example_handler());
    auto pong = request(name, ping);
    ASSERT_TRUE(pong.has_value()) << pong.error().message;
    EXPECT_EQ(*pong, (Response{Response::Pong{"1.1.0", 1}}));

    const Request open_url{Request::OpenUrl{"nurvo://caf\u00E9?a=\"b\"\\c"}};
    auto echoed = request(name, open_url);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().message;
    EXPECT_EQ(*echoed, (Response{Response::Error{*open_url.to_json()}}));
}

// Each malformed or unknown request gets an error line, and the ping that follows on the same
// stream shows the connection stays open.
TEST_F(RequestPipeTest, AnswersALineThatIsNoRequestAndKeepsTheConnection) {
    start(example_handler());
    auto stream = transport::connect(name, std::chrono::steady_clock::now() + 2s);
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    LineReader reader(**stream);
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"{\"cmd\":\"ping\"", "bad request: EOF while parsing an object at line 1 column 13"},
        {"{\"cmd\":\"pong\"}",
         "bad request: unknown variant `pong`, expected one of `ping`, `status`, `start_buffer`, "
         "`stop_buffer`, `resume_auto`, `start_recording`, `stop_recording`, `toggle_recording`, "
         "`running_apps`, `monitors`, `show_window`, `open_url`, `save_clip`, `list_clips`, "
         "`library`, `get_settings`, `set_settings`, `audio_devices`, `shutdown` at line 1 "
         "column 13"},
        {"{\"cmd\":\"open_url\"}", "bad request: missing field `url` at line 1 column 18"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE((*stream)->write_all(c.line + "\n").has_value());
        // next_line strips the line feed and gives up after 10 s.
        const std::string answer = next_line(reader);
        EXPECT_EQ(Response::from_json(answer), (Response{Response::Error{c.message}})) << answer;
        // Still served.
        ASSERT_TRUE((*stream)->write_all("{\"cmd\":\"ping\"}\n").has_value());
        EXPECT_EQ(next_line(reader), testing::pong_line);
    }
    (*stream)->close();
}

// The example handler's settings response cannot be written, so the server sends the writer's
// error message in an Error response.
TEST_F(RequestPipeTest, AResponseThatCannotBeWrittenArrivesAsTheWritersError) {
    start(example_handler());
    auto answer = request(name, Request{Request::GetSettings{}});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, (Response{Response::Error{"path contains invalid UTF-8 characters"}}));
}

// Counts the connections a transport's listener hands to the server.
class CountingListener final : public Listener {
  public:
    // Counts only successful accepts that yield a stream, not errors or empty results.
    CountingListener(std::unique_ptr<Listener> inner, std::shared_ptr<std::atomic<int>> accepted)
        : inner_(std::move(inner)), accepted_(std::move(accepted)) {}

    Result<std::unique_ptr<Stream>> accept() override {
        auto stream = inner_->accept();
        if (stream && *stream) {
            accepted_->fetch_add(1);
        }
        return stream;
    }

  private:
    std::unique_ptr<Listener> inner_;
    std::shared_ptr<std::atomic<int>> accepted_;
};

// The endpoint is built by hand so that its listener can be wrapped before serve_endpoint takes
// it.
TEST_F(RequestPipeTest, SettingsThatCannotBeWrittenAreNeverSent) {
    auto endpoint = transport::listen(name);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().message;
    auto accepted = std::make_shared<std::atomic<int>>(0);
    endpoint->listener =
        std::make_unique<CountingListener>(std::move(endpoint->listener), accepted);
    auto served = serve_endpoint(name, std::move(*endpoint), example_handler());
    ASSERT_TRUE(served.has_value()) << served.error().message;

    config::Config settings;
    // The trailing 0xFF byte makes the path invalid UTF-8, so the client refuses to write the
    // request.
    settings.storage.clips_dir = "D:\\clips\xff";
    auto refused = request(name, Request{Request::SetSettings{settings}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");

    // The next request is the first connection the server sees: the refused one never
    // connected.
    auto pong = request(name, ping);
    ASSERT_TRUE(pong.has_value()) << pong.error().message;
    // A count of 1 shows that the refused request never connected.
    EXPECT_EQ(accepted->load(), 1);
}

// The handler runs on the server's side while the test changes the answer, so both sides take the
// mutex.
TEST_F(RequestPipeTest, ReadsTheAnswerLineAsAResponse) {
    // The server answers every request with the scripted line (the engine adds the line feed).
    struct Script {
        std::mutex mutex;
        std::string answer;
    };
    auto script = std::make_shared<Script>();
    start(std::make_shared<const LineHandler>([script](std::string_view) -> Result<std::string> {
        std::lock_guard lock(script->mutex);
        return script->answer;
    }));

    // 1 500 000 bytes is more than 1 MiB, so answers are read without the request limit. The 0xFF
    // byte and the second object after the line feed must stay unread.
    const std::string long_message(1'500'000, 'm');
    const std::string long_answer = R"({"kind":"error","message":")" + long_message + "\"}";
    const struct {
        const char* name;
        std::string answer;
        Response response;
    } read_cases[] = {
        {"trailing spaces and CR", "{\"kind\":\"ok\"}  \r", {Response::Ok{}}},
        {"trailing tab and Unicode white space",
         "{\"kind\":\"pong\",\"version\":\"1.1.0\",\"protocol\":1}\t\u3000",
         {Response::Pong{"1.1.0", 1}}},
        // Longer than any request may be; what follows its line feed is never read.
        {"longer than 1 MiB",
         long_answer + "\n\xff{\"kind\":\"nope\"}",
         {Response::Error{long_message}}},
    };
    // Each case sets the scripted answer before it sends its request.
    for (const auto& c : read_cases) {
        {
            std::lock_guard lock(script->mutex);
            script->answer = c.answer;
        }
        auto answer = request(name, ping);
        ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().message;
        EXPECT_TRUE(*answer == c.response) << c.name;
    }

    // Trailing Unicode white space is accepted, but the same at the start of the line is not. A
    // second value on the line is refused as well. Each such answer comes back as an error of kind
    // other carrying the parser's message.
    const struct {
        const char* name;
        std::string answer;
        std::string message;
    } refused_cases[] = {
        {"unknown kind", R"({"kind":"nope"})",
         "unknown variant `nope`, expected one of `ok`, `pong`, `status`, `clip`, `clips`, "
         "`library`, `settings`, `audio_devices`, `recording`, `recording_started`, "
         "`running_apps`, `monitors`, `error` at line 1 column 14"},
        {"a second value on the line", R"({"kind":"ok"} {"kind":"ok"})",
         "trailing characters at line 1 column 15"},
        {"leading Unicode white space", "\u00A0{\"kind\":\"ok\"}",
         "expected value at line 1 column 1"},
    };
    for (const auto& c : refused_cases) {
        {
            std::lock_guard lock(script->mutex);
            script->answer = c.answer;
        }
        auto answer = request(name, ping);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error().message, c.message) << c.name;
        EXPECT_EQ(answer.error().kind, ErrorKind::other) << c.name;
    }
}

}  // namespace
}  // namespace nurvo::ipc
