// The server's engine over the in-memory transport: line framing, connections and lifecycle,
// mostly with the example request handler on top.
#include "ipc/server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/line_reader.h"
#include "ipc/request_server.h"
#include "ipc/testing/example_handler.h"
#include "ipc/testing/memory_transport.h"

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;
using testing::echo_line;
using testing::example_handler;
using testing::MemoryHub;
using testing::MemoryStream;
using testing::pong_line;

// This ping ends in a line feed because Client::send writes raw bytes and the server frames
// requests on line feeds.
constexpr std::string_view ping = "{\"cmd\":\"ping\"}\n";
// Client::answer returns this when read_line yields nothing, because any line actually read holds
// at least one byte.
constexpr std::string_view closed = "<closed>";

// A ping request padded to exactly `bytes` bytes, its line feed included.
std::string ping_line_of(std::size_t bytes, std::string_view before_pad_end = "") {
    // The head is 21 bytes. That is why the cut_utf8 case pads with max_request_line_bytes - 21
    // characters to reach the limit exactly.
    const std::string head = R"({"cmd":"ping","pad":")";
    const std::string tail = "\"}\n";
    std::string line = head + std::string(before_pad_end);
    // The subtraction is unsigned, so `bytes` must be at least the head, the prefix and the 3-byte
    // tail together. For bytes = 30 and no prefix, 30 - 21 - 3 = 6 'x' characters are added.
    line.append(bytes - line.size() - tail.size(), 'x');
    return line + tail;
}

// The enclosing object adds one level, so nested(127) nests 128 levels and nested(128) nests 129.
std::string nested(int arrays) {
    return R"({"cmd":"ping","x":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}\n";
}

// A client's end with its own line reader; reads give up after 10 s so a fault fails the test
// instead of hanging it.
struct Client {
    std::unique_ptr<MemoryStream> stream;
    // The reader refers to *stream. Because it is declared after the stream, it is destroyed
    // first.
    std::unique_ptr<LineReader> reader;

    explicit Client(std::unique_ptr<MemoryStream> connected)
        : stream(std::move(connected)), reader(std::make_unique<LineReader>(*stream)) {}

    // A failed ASSERT here returns only from send. The test itself goes on running.
    void send(std::string_view bytes) { ASSERT_TRUE(stream->write_all(bytes).has_value()); }

    // The next line without its line feed, or "<closed>" at the end of the stream.
    std::string answer() {
        std::string line;
        // SIZE_MAX lets the client take a line of any length, so only the server's limit is being
        // tested.
        auto read = reader->read_line(line, SIZE_MAX, std::chrono::steady_clock::now() + 10s);
        if (!read) {
            // A read error is returned as text, so the comparison that follows fails and shows it
            // instead of crashing.
            return "<error: " + read.error().message + ">";
        }
        if (line.empty()) {
            return std::string(closed);
        }
        // The line feed is stripped only when present, so an unterminated final line comes back
        // whole.
        if (line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }
};

class ServerTest : public ::testing::Test {
  protected:
    // Handler defaults to RequestHandler. The tests also pass LineHandler instances through this
    // same template.
    template <class Handler = RequestHandler>
    void start(std::shared_ptr<const Handler> handler = example_handler()) {
        auto started = serve_endpoint("test", hub->listen(), std::move(handler));
        ASSERT_TRUE(started.has_value()) << started.error().message;
        server = std::move(*started);
    }

    Client connect() {
        auto stream = hub->connect();
        EXPECT_TRUE(stream.has_value());
        // If the connect fails, the expectation records the failure and the client gets a null
        // stream.
        return Client(stream ? std::move(*stream) : nullptr);
    }

    // A connected client that has been served once, so it holds a slot for sure.
    Client served_client() {
        // A full round trip shows that the server has accepted this connection and is serving it
        // before the client is handed back.
        Client client = connect();
        client.send(ping);
        EXPECT_EQ(client.answer(), pong_line);
        return client;
    }

    // Each test gets a hub of its own, so no listener or connection carries over between tests.
    std::shared_ptr<MemoryHub> hub = MemoryHub::create();
    IpcServer server;
};

// rfind from position 0 only matches at the start, so this is a prefix test.
bool is_bad_request(const std::string& answer) {
    return answer.rfind(R"({"kind":"error","message":"bad request: )", 0) == 0;
}

TEST_F(ServerTest, FramesRequestLines) {
    start();
    // A case either leaves the connection usable, which a follow-up ping checks, or expects the
    // server to end it.
    enum class Then { usable, ends };
    const std::string bad = "<bad request>";
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> answers;
        Then then;
    };
    const std::string too_big(request_too_big_line);
    // The é's two bytes are the first two past the limit, so a cut one byte past the limit falls
    // inside it. The padding is then 5 bytes. Unlike a plain over-long line, this case gets no
    // answer before the end.
    const std::string cut_utf8 = ping_line_of(
        max_request_line_bytes + 10, std::string(max_request_line_bytes - 21, 'y') + "\u00E9");
    // Trailing white space, Unicode included, is ignored, but leading white space is not. Invalid
    // UTF-8 and over-long lines end the connection. Malformed JSON gets a bad-request line and the
    // connection stays open.
    const Case cases[] = {
        {"ping", {std::string(ping)}, {std::string(pong_line)}, Then::usable},
        {"line of exactly the limit",
         {ping_line_of(max_request_line_bytes)},
         {std::string(pong_line)},
         Then::usable},
        {"one byte over the limit",
         {ping_line_of(max_request_line_bytes + 1)},
         {too_big},
         Then::ends},
        {"over the limit, cut inside a character", {cut_utf8}, {}, Then::ends},
        {"invalid UTF-8", {"{\"cmd\":\"\xff\"}\n"}, {}, Then::ends},
        {"empty line", {"\n"}, {bad}, Then::usable},
        {"white space only", {" \t\u3000\r\n"}, {bad}, Then::usable},
        {"CR LF", {"{\"cmd\":\"ping\"}\r\n"}, {std::string(pong_line)}, Then::usable},
        {"trailing Unicode white space",
         {"{\"cmd\":\"ping\"}\u00A0\u3000\n"},
         {std::string(pong_line)},
         Then::usable},
        {"leading no-break space", {"\u00A0{\"cmd\":\"ping\"}\n"}, {bad}, Then::usable},
        {"a second object on the line",
         {"{\"cmd\":\"ping\"} {\"cmd\":\"ping\"}\n"},
         {bad},
         Then::usable},
        {"not an object", {"\"ping\"\n"}, {bad}, Then::usable},
        {"two requests in one write",
         {"{\"cmd\":\"ping\"}\n{\"cmd\":\"status\"}\n"},
         {std::string(pong_line), echo_line(R"({"cmd":"status"})")},
         Then::usable},
        {"nesting of 128 levels", {nested(127)}, {std::string(pong_line)}, Then::usable},
        {"nesting of 129 levels",
         {nested(128)},
         {R"({"kind":"error","message":"bad request: recursion limit exceeded at line 1 column 146"})"},
         Then::usable},
        {"an answer that cannot be written",
         {"{\"cmd\":\"get_settings\"}\n"},
         {std::string(testing::unwritable_answer_line)},
         Then::usable},
    };
    // Each case uses a fresh connection, so a case that ends its connection cannot affect the next
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client = connect();
        for (const auto& bytes : c.writes) {
            client.send(bytes);
        }
        for (const auto& expected : c.answers) {
            const std::string answer = client.answer();
            // Bad-request answers are matched only by prefix, since their messages carry parser
            // positions.
            if (expected == bad) {
                EXPECT_TRUE(is_bad_request(answer)) << answer;
            } else {
                EXPECT_EQ(answer, expected);
            }
        }
        if (c.then == Then::ends) {
            EXPECT_EQ(client.answer(), closed);
        } else {
            // After a usable case, a second ping shows that the framing state was left clean for
            // the next line.
            client.send(ping);
            EXPECT_EQ(client.answer(), pong_line);
        }
    }
}

TEST_F(ServerTest, ReadsALineWrittenByteByByte) {
    start();
    Client client = connect();
    // The two bytes of é arrive in separate writes, so the server must join a split character
    // before checking its UTF-8.
    for (char byte : std::string("{\"cmd\":\"open_url\",\"url\":\"\u00E9\"}\n")) {
        client.send(std::string_view(&byte, 1));
    }
    EXPECT_EQ(client.answer(), echo_line("{\"cmd\":\"open_url\",\"url\":\"\u00E9\"}"));
}

TEST_F(ServerTest, SendsAnAnswerThatCannotBeWrittenAsOneEscapedErrorLine) {
    // The handler's failure text, with its quote, line feed and backslash, must come back escaped
    // inside one JSON error line. The second ping shows the connection survives the failure.
    start(std::make_shared<const LineHandler>([](std::string_view) -> Result<std::string> {
        return fail("can't \"write\"\nthis\\answer");
    }));
    Client client = connect();
    client.send(ping);
    EXPECT_EQ(client.answer(), R"({"kind":"error","message":"can't \"write\"\nthis\\answer"})");
    client.send(ping);
    EXPECT_EQ(client.answer(), R"({"kind":"error","message":"can't \"write\"\nthis\\answer"})");
}

TEST_F(ServerTest, ServesTheLastLineWithoutALineFeed) {
    // The counter is shared by pointer with the handler copy held by the server, so the test can
    // watch how many calls were made.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto inner = example_handler();
    start(std::make_shared<const RequestHandler>([calls, inner](Request request) {
        calls->fetch_add(1);
        return (*inner)(std::move(request));
    }));

    // Half-closed: the answer still arrives, then the end.
    Client half = connect();
    half.send("{\"cmd\":\"ping\"}");
    // The request has no line feed. Ending the write side is the only thing that marks the line as
    // complete.
    half.stream->shutdown_write();
    EXPECT_EQ(half.answer(), pong_line);
    EXPECT_EQ(half.answer(), closed);

    // Gone entirely: the request is still handled; its answer has nowhere to go.
    Client gone = connect();
    gone.send("{\"cmd\":\"ping\"}");
    gone.stream->close();
    // This polls for the second call, at most 1000 × 10 ms = 10 s.
    for (int waited = 0; calls->load() < 2 && waited < 1000; ++waited) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(calls->load(), 2);
    // The server carries on.
    Client after = connect();
    after.send(ping);
    EXPECT_EQ(after.answer(), pong_line);
}

TEST_F(ServerTest, RefusesTheSeventeenthConnectionUntilASlotIsFree) {
    start();
    std::vector<Client> idle;
    for (int i = 0; i < max_live_connections; ++i) {
        idle.push_back(served_client());
    }
    Client refused = connect();
    (void)refused.stream->write_all(ping);  // may already find the connection closed
    // The refused connection gets no answer, only the end of the stream.
    EXPECT_EQ(refused.answer(), closed);

    idle.front().stream->close();
    idle.erase(idle.begin());
    // The slot is freed once the server has seen the end of that connection.
    std::string answer;
    // A new client is used for each attempt, because a refused one is already closed. The loop
    // gives up after 200 tries 10 ms apart, about 2 s.
    for (int attempt = 0; attempt < 200 && answer != pong_line; ++attempt) {
        Client next = connect();
        (void)next.stream->write_all(ping);  // refused while the slot is not free yet
        answer = next.answer();
        if (answer != pong_line) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(answer, pong_line);
    // The other fifteen were never disturbed.
    for (auto& client : idle) {
        client.send(ping);
        EXPECT_EQ(client.answer(), pong_line);
    }
}

TEST_F(ServerTest, AStalledClientHoldsOnlyItsOwnSlot) {
    start();
    Client stalled = connect();
    // Half a request keeps this connection waiting for the rest of its line while it holds a slot.
    stalled.send("{\"cmd\":\"pi");
    for (int i = 0; i < max_live_connections - 1; ++i) {
        // Each client is dropped at the end of its iteration, so these serve one at a time beside
        // the stalled one.
        Client client = served_client();
    }
    Client other = served_client();
    // The rest of the stalled line still completes a valid request once it arrives.
    stalled.send("ng\"}\n");
    EXPECT_EQ(stalled.answer(), pong_line);
}

TEST_F(ServerTest, CallsTheHandlerConcurrently) {
    // Each call waits until three are in flight: a server that serialised its connections
    // would never get there.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
    };
    auto gate = std::make_shared<Gate>();
    // Each call raises the count and wakes the others, then waits up to 10 s for three calls in
    // flight. The answer reports whether that happened.
    start(std::make_shared<const LineHandler>([gate](std::string_view) -> Result<std::string> {
        std::unique_lock lock(gate->mutex);
        ++gate->inside;
        gate->changed.notify_all();
        const bool met = gate->changed.wait_for(lock, 10s, [&] { return gate->inside >= 3; });
        return std::string(met ? "\"met\"" : "\"alone\"");
    }));
    std::vector<Client> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect());
        clients.back().send(ping);
    }
    for (auto& client : clients) {
        EXPECT_EQ(client.answer(), "\"met\"");
    }
}

TEST_F(ServerTest, AClientThatLeavesBeforeBeingServedDoesNotStopTheLoop) {
    start();
    // Fifty connections close before sending anything.
    for (int i = 0; i < 50; ++i) {
        Client client = connect();
        client.stream->close();
    }
    Client client = connect();
    client.send(ping);
    EXPECT_EQ(client.answer(), pong_line);
}

TEST_F(ServerTest, StopEndsAcceptingButNotTheConnectionsBeingServed) {
    start();
    std::vector<Client> live;
    for (int i = 0; i < max_live_connections; ++i) {
        live.push_back(served_client());
    }
    server.stop();
    // The stop must leave the already accepted connections working, which the loop below checks.
    server.stop();  // the second call does nothing
    EXPECT_FALSE(hub->connect().has_value());
    for (auto& client : live) {
        client.send(ping);
        EXPECT_EQ(client.answer(), pong_line);
    }
}

TEST_F(ServerTest, DestroyingTheServerStopsIt) {
    start();
    { IpcServer gone = std::move(server); }
    EXPECT_FALSE(hub->connect().has_value());
}

TEST_F(ServerTest, KeepsAcceptingAfterFailuresWithoutSpinning) {
    // Every accept fails during the sleep, so only the retry pace limits the number of attempts.
    hub->fail_next_accepts(1'000'000);
    start();
    std::this_thread::sleep_for(300ms);
    // One attempt every 100 ms; a loop without a pause would make hundreds of thousands.
    const int attempts = hub->accept_calls();
    EXPECT_GE(attempts, 1);
    // The bounds allow for scheduling slack around the roughly three attempts expected in 300 ms.
    EXPECT_LE(attempts, 20);
    // Clearing the failures lets the next accept succeed, so the client below must be served.
    hub->fail_next_accepts(0);
    Client client = connect();
    client.send(ping);
    EXPECT_EQ(client.answer(), pong_line);
}

// Waits (at most 10 s) until `done` holds.
template <class Done>
bool eventually(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(ServerTest, IdleThreadsWaitInAcceptAndTheOneThatAcceptsServes) {
    start();
    // Once started, the server settles with idle_accepting_threads threads waiting in accept.
    ASSERT_TRUE(eventually([&] { return hub->waiting_accepts() == idle_accepting_threads; }));
    {
        Client client = served_client();
        // Its thread serves it; the others go on waiting, and nobody was woken to replace it.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(hub->waiting_accepts(), idle_accepting_threads - 1);
        client.stream->close();
        // Done, the thread accepts again.
        EXPECT_TRUE(eventually([&] { return hub->waiting_accepts() == idle_accepting_threads; }));
    }
    // With every waiting thread taken by a connection, another one accepts.
    std::vector<Client> clients;
    // Two more clients than there are waiting threads. Every one is still served, so the server
    // must have gone on accepting after all the waiting threads were busy.
    for (int i = 0; i < idle_accepting_threads + 2; ++i) {
        clients.push_back(served_client());
    }
    // Even with every served thread still holding its client, some thread returns to waiting in
    // accept.
    EXPECT_TRUE(eventually([&] { return hub->waiting_accepts() >= 1; }));
    Client one_more = served_client();
}

TEST_F(ServerTest, StopDuringABurstEndsEveryAcceptingThread) {
    // Stop meets threads that are accepting, serving, handing on the accepting and coming back
    // to it; each time the listener is gone when stop returns, well before its give-up time.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        auto burst_hub = MemoryHub::create();
        // Each run uses a fresh hub and server, so a run can't inherit threads left over from the
        // one before.
        auto started = serve_endpoint("burst", burst_hub->listen(), example_handler());
        ASSERT_TRUE(started.has_value());
        // The live-connection counter is taken before stop, so it can still be watched after the
        // server has stopped.
        auto live = started->live_connections();
        std::atomic<bool> done{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 6; ++i) {
            clients.emplace_back([&] {
                while (!done.load()) {
                    auto stream = burst_hub->connect();
                    if (!stream) {
                        return;  // stopped
                    }
                    Client client(std::move(*stream));
                    (void)client.stream->write_all(ping);
                    (void)client.answer();
                }
            });
        }
        // The delay cycles through 2 to 6 ms so stop lands at different points of the burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + run % 5));
        const auto stopping = std::chrono::steady_clock::now();
        started->stop();
        // A stop that had to fall back on its give-up time would take about 5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 4s);
        EXPECT_FALSE(burst_hub->connect().has_value());
        done.store(true);
        for (auto& client : clients) {
            client.join();
        }
        // The counter only returns to zero once every client thread has left and its connection
        // has ended.
        EXPECT_TRUE(eventually([&] { return live->load() == 0; }));
    }
}

// A listener whose accept ignores wake-ups until released, to show that stop gives up.
class DeafListener final : public Listener {
  public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable released_changed;
        bool released = false;
        std::atomic<int> wakes{0};
    };
    explicit DeafListener(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // The accept ignores any wake-up and returns only after the test sets released.
    Result<std::unique_ptr<Stream>> accept() override {
        std::unique_lock lock(shared_->mutex);
        shared_->released_changed.wait(lock, [&] { return shared_->released; });
        return nullptr;
    }

  private:
    std::shared_ptr<Shared> shared_;
};

class CountingWaker final : public Waker {
  public:
    explicit CountingWaker(std::shared_ptr<DeafListener::Shared> shared)
        : shared_(std::move(shared)) {}
    // Wakes are only counted, so they never reach the deaf accept.
    void wake() noexcept override { shared_->wakes.fetch_add(1); }

  private:
    std::shared_ptr<DeafListener::Shared> shared_;
};

TEST(ServerStop, GivesUpOnAnAcceptThreadThatDoesNotWake) {
    auto shared = std::make_shared<DeafListener::Shared>();
    Endpoint endpoint{std::make_unique<DeafListener>(shared),
                      std::make_unique<CountingWaker>(shared)};
    auto server = serve_endpoint("deaf", std::move(endpoint), example_handler());
    ASSERT_TRUE(server.has_value());
    server->stop();  // about 5 s: 50 wake-ups, each followed by 100 ms of waiting
    // Exactly 50 wakes are sent before stop returns without the thread.
    EXPECT_EQ(shared->wakes.load(), 50);
    {
        std::lock_guard lock(shared->mutex);
        shared->released = true;
    }
    shared->released_changed.notify_all();  // the thread left behind ends on its own
}

}  // namespace
}  // namespace nurvo::ipc
