// The server and client over this system's real transport (a Unix socket on Linux, a named
// pipe on Windows, run under Wine).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/client.h"
#include "ipc/line_reader.h"
#include "ipc/server.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "ipc/transport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;
using testing::example_handler;
using testing::next_line;
using testing::pong_line;

// request_line is handed requests without a line feed. The raw write_all calls below add the line
// feed themselves.
constexpr std::string_view ping = "{\"cmd\":\"ping\"}";

class TransportTest : public ::testing::Test {
  protected:
    // serve takes only a name and uses this system's real transport.
    void start() {
        auto started = serve(name, example_handler());
        ASSERT_TRUE(started.has_value()) << started.error().message;
        server = std::move(*started);
    }

    std::unique_ptr<Stream> open() {
        // A 2 s connect deadline keeps a broken server from hanging the test.
        auto stream = transport::connect(name, std::chrono::steady_clock::now() + 2s);
        EXPECT_TRUE(stream.has_value()) << stream.error().message;
        return stream ? std::move(*stream) : nullptr;
    }

    // runtime_ is declared first, so it is set up before the name is chosen and destroyed after
    // the server.
    testing::PrivateRuntimeFolder runtime_;
    std::string name = testing::unique_pipe_name();
    IpcServer server;
};

std::string ping_line_of(std::size_t bytes) {
    std::string line = R"({"cmd":"ping","pad":")";
    // The head is 21 bytes and the tail is 3. For bytes = 30 that leaves 6 'x' characters.
    line.append(bytes - line.size() - 3, 'x');
    return line + "\"}\n";
}

TEST_F(TransportTest, AnswersARequest) {
    start();
    auto answer = request_line(name, ping);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);

    const std::string open_url = "{\"cmd\":\"open_url\",\"url\":\"caf\u00E9\"}";
    auto echoed = request_line(name, open_url);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().message;
    EXPECT_EQ(*echoed, testing::echo_line(open_url));
}

TEST_F(TransportTest, NoServerFailsAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    auto answer = request_line(name, ping);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ErrorKind::not_found) << answer.error().message;
    // Not found is not busy: the client must not spend its 2 s wait for a free instance.
    EXPECT_LT(took, 1500ms);
}

TEST_F(TransportTest, EnforcesTheLineLimit) {
    start();
    auto stream = open();
    ASSERT_TRUE(stream);
    LineReader reader(*stream);
    ASSERT_TRUE(stream->write_all(ping_line_of(max_request_line_bytes)).has_value());
    EXPECT_EQ(next_line(reader), pong_line);

    auto over = open();
    ASSERT_TRUE(over);
    LineReader over_reader(*over);
    // The server stops reading at the limit, so the end of this write may find it gone.
    (void)over->write_all(ping_line_of(max_request_line_bytes + 1));
    // The over-long line gets the too-big answer, then the server ends the connection.
    EXPECT_EQ(next_line(over_reader), request_too_big_line);
    EXPECT_EQ(next_line(over_reader), "<closed>");
}

TEST_F(TransportTest, RefusesTheSeventeenthConnection) {
    start();
    std::vector<std::unique_ptr<Stream>> idle;
    std::vector<std::unique_ptr<LineReader>> readers;
    for (int i = 0; i < max_live_connections; ++i) {
        idle.push_back(open());
        ASSERT_TRUE(idle.back());
        readers.push_back(std::make_unique<LineReader>(*idle.back()));
        ASSERT_TRUE(idle.back()->write_all("{\"cmd\":\"ping\"}\n").has_value());
        ASSERT_EQ(next_line(*readers.back()), pong_line);
    }
    auto refused = request_line(name, ping);
    ASSERT_FALSE(refused.has_value());
    // Either an unexpected end of stream or the closed-connection message counts as a refusal.
    EXPECT_TRUE(refused.error().kind == ErrorKind::unexpected_eof ||
                refused.error().message == connection_closed_message)
        << refused.error().message;

    // The reader is dropped before its stream, since it refers to that stream.
    readers.pop_back();
    idle.back()->close();
    idle.pop_back();
    // The failed starting value makes the loop try at least once.
    Result<std::string> answer = fail("not tried");
    // The freed slot shows up only after the server sees the close, so the loop retries up to 200
    // times, 10 ms apart.
    for (int attempt = 0; attempt < 200 && !answer; ++attempt) {
        answer = request_line(name, ping);
        if (!answer) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);
}

TEST_F(TransportTest, StopClosesThePipeButNotLiveConnections) {
    start();
    auto live = open();
    ASSERT_TRUE(live);
    LineReader reader(*live);
    ASSERT_TRUE(live->write_all("{\"cmd\":\"ping\"}\n").has_value());
    ASSERT_EQ(next_line(reader), pong_line);

    server.stop();
    // A second stop must do nothing.
    server.stop();
    auto after = request_line(name, ping);
    ASSERT_FALSE(after.has_value());
#ifdef _WIN32
    // The live connection keeps an instance of the pipe, so the name still exists: busy.
    EXPECT_EQ(after.error().kind, ErrorKind::busy) << after.error().message;
#else
    EXPECT_EQ(after.error().kind, ErrorKind::not_found) << after.error().message;
#endif

    ASSERT_TRUE(live->write_all("{\"cmd\":\"ping\"}\n").has_value());
    EXPECT_EQ(next_line(reader), pong_line);

    // Once the last connection has ended, a new server can take the name.
    live->close();
    // A new server may take the name only after the last connection has ended, so the loop retries
    // until it can.
    Result<IpcServer> again = fail("not tried");
    for (int attempt = 0; attempt < 200 && !again; ++attempt) {
        again = serve(name, example_handler());
        if (!again) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(again.has_value()) << again.error().message;
    auto answer = request_line(name, ping);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
}

TEST_F(TransportTest, ServesABurstOfSixteenThenRefusesTheSeventeenth) {
    start();
    struct Held {
        std::unique_ptr<Stream> stream;
        std::unique_ptr<LineReader> reader;
        std::string answer;
    };
    // Each thread writes only its own element, so the results need no lock.
    std::vector<Held> held(max_live_connections);
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (auto& one : held) {
        clients.emplace_back([&] {
            // All connect at once, so the connections meet the server's threads while most of
            // them are still waiting in accept or being handed the accepting.
            ready.fetch_add(1);
            // This spin makes all sixteen threads connect at the same moment.
            while (ready.load() < max_live_connections) {
                std::this_thread::yield();
            }
            auto stream = transport::connect(name, std::chrono::steady_clock::now() + 5s);
            if (!stream) {
                // Failures are stored as text so the EXPECT below shows them.
                one.answer = "<" + stream.error().message + ">";
                return;
            }
            one.stream = std::move(*stream);
            one.reader = std::make_unique<LineReader>(*one.stream);
            if (!one.stream->write_all("{\"cmd\":\"ping\"}\n")) {
                one.answer = "<write failed>";
                return;
            }
            one.answer = next_line(*one.reader);
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    for (const auto& one : held) {
        EXPECT_EQ(one.answer, pong_line);
    }
    // All sixteen still connected, the server's spare threads idle: the next is refused.
    std::this_thread::sleep_for(50ms);
    auto refused = request_line(name, ping);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().kind == ErrorKind::unexpected_eof ||
                refused.error().message == connection_closed_message)
        << refused.error().message;

    // The reader is dropped before its stream is closed.
    held.back().reader.reset();
    held.back().stream->close();
    Result<std::string> answer = fail("not tried");
    for (int attempt = 0; attempt < 200 && !answer; ++attempt) {
        answer = request_line(name, ping);
        if (!answer) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);
}

TEST_F(TransportTest, LongRequestsDoNotHoldUpAnother) {
    // More requests held at once than threads wait in accept: the accepting is handed on, and
    // a ping is still answered while they run.
    constexpr int held_count = idle_accepting_threads + 1;
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto started = serve(
        name,
        std::make_shared<const LineHandler>([gate](std::string_view line) -> Result<std::string> {
            // Only requests containing "hold" block. Any other line is answered with a pong at
            // once.
            if (line.find("hold") != std::string_view::npos) {
                std::unique_lock lock(gate->mutex);
                ++gate->inside;
                gate->changed.notify_all();
                gate->changed.wait_for(lock, 10s, [&] { return gate->open; });
                return std::string("\"held\"");
            }
            return std::string(pong_line);
        }));
    ASSERT_TRUE(started.has_value()) << started.error().message;
    server = std::move(*started);
    std::vector<std::string> answers(held_count);
    std::vector<std::thread> holders;
    for (auto& answer : answers) {
        holders.emplace_back([&] {
            auto got = request_line(name, R"({"cmd":"hold"})");
            answer = got ? *got : "<" + got.error().message + ">";
        });
    }
    {
        std::unique_lock lock(gate->mutex);
        // The ping is sent only after every held request is inside the handler, so it arrives
        // while all of them are busy.
        EXPECT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->inside == held_count; }));
    }
    auto answer = request_line(name, ping);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);
    {
        std::lock_guard lock(gate->mutex);
        // The gate is opened under the lock so no waiter misses the change before the notify.
        gate->open = true;
    }
    gate->changed.notify_all();
    for (auto& holder : holders) {
        holder.join();
    }
    for (const auto& held : answers) {
        EXPECT_EQ(held, "\"held\"");
    }
}

TEST_F(TransportTest, StopEndsEveryAcceptingThreadAndFreesTheNameAtOnce) {
    start();
    for (int i = 0; i < 5; ++i) {
        auto answer = request_line(name, ping);
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
    }
    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    // Each waiting thread needs a wake-up of its own; stop gives up only after about 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 4s);
    // There is no retry here: the name must be free as soon as stop returns.
    auto again = serve(name, example_handler());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    auto answer = request_line(name, ping);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, pong_line);
}

TEST_F(TransportTest, RefusesASecondServerForTheSameName) {
#ifdef _WIN32
    // Wine is detected by an export of its own in ntdll.
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE";
    }
#endif
    start();
    auto second = serve(name, example_handler());
    ASSERT_FALSE(second.has_value());
    // A second server for the same name is rejected as permission denied.
    EXPECT_EQ(second.error().kind, ErrorKind::permission_denied) << second.error().message;
    // The first one is unharmed.
    auto answer = request_line(name, ping);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
}

TEST_F(TransportTest, GivesTheHandOffItsAnswerDeadline) {
    auto silent = std::make_shared<std::atomic<bool>>(true);
    auto started = serve(name, std::make_shared<const LineHandler>(
                                   [silent](std::string_view) -> Result<std::string> {
                                       // The handler stays silent until the test releases it, so
                                       // the client's answer deadline runs out first.
                                       while (silent->load()) {
                                           std::this_thread::sleep_for(5ms);
                                       }
                                       return std::string(pong_line);
                                   }));
    ASSERT_TRUE(started.has_value());
    // The answer deadline is 100 ms.
    auto answer = request_line(name, ping, RequestOptions{100ms});
    // The handler is released after the client gives up, so the server's thread can finish.
    silent->store(false);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ErrorKind::timed_out) << answer.error().message;
}

}  // namespace
}  // namespace nurvo::ipc
