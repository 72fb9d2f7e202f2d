// The core events: a table over a recording outlet, the thread's end when the service goes,
// and a thread that cannot start.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/tests/daemon_test_support.h"
#include "shell/core_events/forward.h"

namespace nurvo::core_events {
namespace {

namespace event = service::event;
using service::Event;

// What reached the outlets, in order: "tooltip: {text}" and "{event} {payload}".
struct Recorded {
    // Guards `lines`, because the outlets may be called from the forwarding thread while the test
    // reads.
    std::mutex mutex;
    std::vector<std::string> lines;
    // When set, emit still records its line and only then fails.
    bool emit_fails = false;

    Outlets outlets() {
        Outlets out;
        out.emit = [this](std::string_view name, std::string payload) -> Result<void> {
            const std::lock_guard lock(mutex);
            lines.push_back(std::string(name) + " " + payload);
            if (emit_fails) {
                return fail("no window");
            }
            return {};
        };
        out.set_tooltip = [this](std::string_view text) {
            const std::lock_guard lock(mutex);
            lines.push_back("tooltip: " + std::string(text));
        };
        return out;
    }
    // Hands back everything recorded so far and empties the list, under the lock.
    std::vector<std::string> taken() {
        const std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

// A fixed entry and the compact JSON the writer is expected to produce for it, field for field.
const ipc::ClipEntry clip{"/c/a.mp4", "a.mp4", 10, 2000, 1700000000, 128, 72};
const std::string clip_json =
    R"({"path":"/c/a.mp4","file_name":"a.mp4","bytes":10,"duration_ms":2000,)"
    R"("modified":1700000000,"width":128,"height":72})";

// Each event goes through forward on a fresh Recorded. Warnings show the tooltip line before the
// emitted event, and the other kinds without a file show nothing.
TEST(CoreEvents, Table) {
    struct Case {
        std::string what;
        Event event;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a saved clip", event::ClipSaved{clip}, {"nurvo://clip-saved " + clip_json}},
        {"a finished session with a file",
         event::RecordingStopped{clip},
         {"nurvo://clip-saved " + clip_json}},
        {"a session without a file", event::RecordingStopped{}, {}},
        {"a started session", event::RecordingStarted{}, {}},
        {"a moment", event::MomentMarked{}, {}},
        {"new settings", event::SettingsChanged{}, {}},
        {"the buffer started over",
         event::Warning{service::WarningKind::buffer_reset},
         {"tooltip: the video format changed, the replay buffer started over",
          "nurvo://warning \"buffer_reset\""}},
        {"no encoder",
         event::Warning{service::WarningKind::no_encoder},
         {"tooltip: can't record: no GPU here can encode H.264 video",
          "nurvo://warning \"no_encoder\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded recorded;
        forward(c.event, recorded.outlets());
        EXPECT_EQ(recorded.taken(), c.lines);
    }
}

// Every emit fails, yet the loop carries on to the next event and logs nothing. It returns once
// the only sender is destroyed.
TEST(CoreEvents, TheLoopGoesOnAfterAFailedEmissionAndEndsWithTheSenders) {
    Recorded recorded;
    recorded.emit_fails = true;  // no window: the events are lost, quietly
    auto& log = nurvo::testing::CapturedLog::fresh();
    auto [sender, receiver] = channel::unbounded<Event>();
    std::thread loop([&, events = std::move(receiver)]() mutable {
        forward_loop(std::move(events), recorded.outlets());
    });
    ASSERT_EQ(sender.send(event::ClipSaved{clip}), channel::SendStatus::sent);
    ASSERT_EQ(sender.send(event::Warning{service::WarningKind::buffer_reset}),
              channel::SendStatus::sent);
    { auto gone = std::move(sender); }
    loop.join();
    EXPECT_EQ(recorded.taken(),
              (std::vector<std::string>{"nurvo://clip-saved " + clip_json,
                                        "tooltip: the video format changed, the replay buffer "
                                        "started over",
                                        "nurvo://warning \"buffer_reset\""}));
    EXPECT_TRUE(log.records().empty());
}

// The starter records the thread's name and flags when the body returns. The thread stays alive
// with the daemon and ends after the daemon is reset and its senders are dropped.
TEST(CoreEvents, TheThreadForwardsAndEndsWhenTheServiceGoes) {
    nurvo::testing::TempDir data;
    auto daemon = service::testing::make_daemon(service::testing::fake_platform(data));
    Recorded recorded;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::string started_name;
    start(daemon->subscribe(), recorded.outlets(), [&](std::string name, service::ThreadBody body) {
        started_name = name;
        return service::start_named_thread(std::move(name), [ended, body = std::move(body)] {
            body();
            ended->store(true);
        });
    });
    EXPECT_EQ(started_name, "nurvo-core-events");
    // The kernel keeps the first 15 bytes of a name.
    EXPECT_TRUE(service::testing::threads_named_within("nurvo-core-even", 1));
    daemon->announce(event::ClipSaved{clip});
    ASSERT_TRUE(service::testing::eventually([&] {
        const std::lock_guard lock(recorded.mutex);
        return recorded.lines.size() == 1;
    }));
    // The loop is still waiting for events while the daemon lives.
    EXPECT_FALSE(ended->load());
    daemon.reset();
    EXPECT_TRUE(service::testing::eventually([&] { return ended->load(); }));
}

// The starter fails, so the body that holds the receiver is dropped along with it. The daemon
// still counts one subscriber until its next announce finds the receiver gone and removes the
// sender.
TEST(CoreEvents, AThreadThatCannotStartIsWarnedAndItsSenderGoesWithTheNextEvent) {
    nurvo::testing::TempDir data;
    const auto daemon = service::testing::make_daemon(service::testing::fake_platform(data));
    auto& log = nurvo::testing::CapturedLog::fresh();
    Recorded recorded;
    start(daemon->subscribe(), recorded.outlets(),
          [](std::string, service::ThreadBody) -> Result<std::thread> {
              return fail("Resource temporarily unavailable");
          });
    // Exactly one record, at warn level, with the core events target and the failure's message
    // appended.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, log::Level::warn);
    EXPECT_EQ(records[0].target, "Nurvo::core_events");
    EXPECT_EQ(records[0].message,
              "core events are not forwarded to the window: Resource temporarily unavailable");
    EXPECT_EQ(daemon->subscriber_count(), 1U);
    daemon->announce(event::MomentMarked{});
    EXPECT_EQ(daemon->subscriber_count(), 0U);
    // Nothing reached the outlets, since no thread ever ran the loop.
    EXPECT_TRUE(recorded.taken().empty());
}

}  // namespace
}  // namespace nurvo::core_events
