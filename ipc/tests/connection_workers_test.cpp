// The connection threads over the in-memory transport: connections handed to threads that are
// waiting, timing out or retiring at that very moment are all served, and retiring ends the
// waiting threads.
#include "ipc/connection_workers.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/line_reader.h"
#include "ipc/request_server.h"
#include "ipc/testing/example_handler.h"
#include "ipc/testing/memory_transport.h"

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;
using testing::example_handler;
using testing::MemoryHub;
using testing::pong_line;

class ConnectionWorkersTest : public ::testing::Test {
  protected:
    void start(std::chrono::milliseconds idle_lifetime) {
        workers =
            ConnectionWorkers::create(line_handler_for(example_handler()), live, idle_lifetime);
    }

    // Hands one connection to the workers, pings over it and closes it; the answer line, or
    // what went wrong. Reads give up after 10 s so that a lost connection fails the test.
    std::string ping_once() {
        auto client = hub->connect();
        auto accepted = endpoint.listener->accept();
        if (!client || !accepted || !*accepted) {
            return "<not connected>";
        }
        live->fetch_add(1);
        if (!workers->serve(std::move(*accepted))) {
            live->fetch_sub(1);
            return "<no thread>";
        }
        if (!(*client)->write_all("{\"cmd\":\"ping\"}\n")) {
            return "<write failed>";
        }
        LineReader reader(**client);
        std::string line;
        auto read = reader.read_line(line, SIZE_MAX, std::chrono::steady_clock::now() + 10s);
        (*client)->close();
        if (!read) {
            return "<" + read.error().message + ">";
        }
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }

    // Waits (at most 10 s) until `done` holds.
    template <class Done>
    static bool eventually(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::shared_ptr<MemoryHub> hub = MemoryHub::create();
    Endpoint endpoint = hub->listen();
    std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ConnectionWorkers> workers;
};

TEST_F(ConnectionWorkersTest, ServesConnectionsHandedOverWhileThreadsTimeOut) {
    // An idle lifetime about as long as the pauses between connections, which sweep across it:
    // hand-overs meet threads that are waiting, that are timing out at that moment (a few in a
    // thousand), and that have ended.
    start(1ms);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ping_once(), pong_line) << "connection " << i;
        std::this_thread::sleep_for(std::chrono::microseconds(900 + (i * 7) % 300));
    }
    EXPECT_TRUE(eventually([&] { return live->load() == 0; }));
}

TEST_F(ConnectionWorkersTest, RetiringEndsTheWaitingThreadsAtOnce) {
    start(ConnectionWorkers::default_idle_lifetime);
    ASSERT_EQ(ping_once(), pong_line);
    ASSERT_TRUE(eventually([&] { return live->load() == 0; }));
    // Each thread holds the workers while it runs: once all are gone, only this reference is.
    std::weak_ptr<ConnectionWorkers> watched = workers;
    workers->retire();
    workers.reset();
    EXPECT_TRUE(eventually([&] { return watched.expired(); }))
        << "a waiting thread still runs after retiring";
}

}  // namespace
}  // namespace nurvo::ipc
