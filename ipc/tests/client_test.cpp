// The client's exchange over the in-memory transport, against a scripted server end.
#include "ipc/client.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/line_reader.h"
#include "ipc/testing/memory_transport.h"

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;
using testing::MemoryHub;

// A server end that reads the request line and then does what the case says.
class ScriptedServer {
  public:
    // hub_ is declared before endpoint_, so it already exists when this initializer calls listen
    // on it.
    ScriptedServer() : endpoint_(hub_->listen()) {}

    // Connects a client, lets `serve` act on the server end, and runs the client's exchange.
    template <class Serve>
    Result<std::string> exchange(Serve serve, Deadline answer_deadline = std::nullopt) {
        // Connecting first queues the server end, so the accept below returns at once instead of
        // blocking this thread.
        auto client = hub_->connect();
        EXPECT_TRUE(client.has_value());
        auto accepted = endpoint_.listener->accept();
        EXPECT_TRUE(accepted.has_value() && *accepted);
        std::unique_ptr<Stream> server_end = std::move(*accepted);
        std::thread server([&] {
            serve(*server_end);
            // Closing the server end after serve gives the client the end of the stream, also when
            // serve wrote no line feed or nothing at all.
            server_end->close();
        });
        auto answer = exchange_line(**client, R"({"cmd":"ping"})", answer_deadline);
        (*client)->close();
        // The client closes before this join: the silent server below keeps writing until its
        // writes fail, so joining first would never return.
        server.join();
        return answer;
    }

  private:
    std::shared_ptr<MemoryHub> hub_ = MemoryHub::create();
    Endpoint endpoint_;
};

std::string request_of(Stream& stream) {
    LineReader reader(stream);
    std::string line;
    // No size limit and no deadline; the line keeps its line feed, as the check in answering
    // shows.
    EXPECT_TRUE(reader.read_line(line, SIZE_MAX, std::nullopt).has_value());
    return line;
}

auto answering(std::string bytes) {
    // bytes is captured by value because the returned function runs on the server thread after
    // answering has returned.
    return [bytes](Stream& stream) {
        EXPECT_EQ(request_of(stream), "{\"cmd\":\"ping\"}\n");
        EXPECT_TRUE(stream.write_all(bytes).has_value());
    };
}

TEST(ClientExchange, ReadsTheFirstAnswerLine) {
    // A quoted run of 3 MiB of 'a', 3,145,730 bytes in all, so the client must take an answer line
    // far longer than its request.
    const std::string long_answer = "\"" + std::string(3 * 1024 * 1024, 'a') + "\"";
    struct Case {
        const char* name;
        std::string sent;
        std::string answer;
    };
    const Case cases[] = {
        {"plain", "{\"kind\":\"ok\"}\n", "{\"kind\":\"ok\"}"},
        {"trailing spaces and CR", "{\"kind\":\"ok\"}  \r\n", "{\"kind\":\"ok\"}"},
        {"trailing Unicode white space", "{\"kind\":\"ok\"}\u3000\n", "{\"kind\":\"ok\"}"},
        {"only the first line", "{\"kind\":\"ok\"}\n{\"kind\":\"no\"}\n", "{\"kind\":\"ok\"}"},
        {"no line feed before the end", "{\"kind\":\"ok\"}", "{\"kind\":\"ok\"}"},
        {"longer than any request", long_answer + "\n", long_answer},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh hub and listener, so nothing one case leaves behind reaches the
        // next.
        ScriptedServer server;
        auto answer = server.exchange(answering(c.sent));
        ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().message;
        EXPECT_EQ(*answer, c.answer) << c.name;
    }
}

TEST(ClientExchange, MapsBrokenAnswersToErrors) {
    struct Case {
        const char* name;
        std::string sent;
        std::string message;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"closed without answering", "", "daemon closed the connection", ErrorKind::unexpected_eof},
        {"invalid UTF-8", "{\"kind\":\"\xc3\"}\n", "stream did not contain valid UTF-8",
         ErrorKind::invalid_data},
        {"invalid UTF-8 after the line is not read", "{\"kind\":\"ok\"}\n\xff", "", {}},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        auto answer = server.exchange(answering(c.sent));
        // An empty expected message marks a case that must succeed, because bytes after the first
        // line are never checked.
        if (c.message.empty()) {
            EXPECT_TRUE(answer.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error().message, c.message) << c.name;
        EXPECT_EQ(answer.error().kind, c.kind) << c.name;
    }
}

TEST(ClientExchange, EndsItsSendingSideBeforeWaitingForTheAnswer) {
    ScriptedServer server;
    bool ended_before_answer = false;
    auto answer = server.exchange([&](Stream& stream) {
        LineReader reader(stream);
        std::string line;
        ASSERT_TRUE(reader.read_line(line, SIZE_MAX, std::nullopt).has_value());
        // Bounded only so that a client that never ends its side fails instead of hanging.
        const auto read = reader.read_line(line, SIZE_MAX, std::chrono::steady_clock::now() + 10s);
        // A successful read that yields an empty line means the client's half-close reached this
        // end before any answer was written.
        ended_before_answer = read.has_value() && line.empty();
        EXPECT_TRUE(stream.write_all("{\"kind\":\"ok\"}\n").has_value());
    });
    EXPECT_TRUE(ended_before_answer);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, "{\"kind\":\"ok\"}");
}

TEST(ClientExchange, AServerGoneBeforeTheRequestGivesTheWriteError) {
    ScriptedServer server;
    // The server end closes without reading, racing the client's write of its request.
    auto answer = server.exchange([](Stream&) {}, std::nullopt);
    // Depending on who was first the request found the pipe closed, or nothing came back.
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message == "daemon closed the connection" ||
                answer.error().message == "Broken pipe (os error 32)")
        << answer.error().message;
}

TEST(ClientExchange, GivesUpOnASilentServerAtTheAnswerDeadline) {
    ScriptedServer server;
    auto answer = server.exchange(
        [](Stream& stream) {
            request_of(stream);
            // Silent until the client goes: writing nothing fails once it has closed.
            while (stream.write_all("").has_value()) {
                std::this_thread::sleep_for(1ms);
            }
        },
        std::chrono::steady_clock::now() + 50ms);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ErrorKind::timed_out);
    // The client reports its own answer timeout message, not the stream's read timeout text.
    EXPECT_EQ(answer.error().message, answer_timed_out_message);
}

}  // namespace
}  // namespace nurvo::ipc
