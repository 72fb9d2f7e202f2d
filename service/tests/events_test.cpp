/*
 * Tests how events are rendered as debug text and how `emit` hands them out. `debug_text` must
 * escape quotes, backslashes and control characters, and must mark an optional clip as Some or
 * None. `emit` always logs the event at debug level. It then sends a copy to each subscriber and
 * drops any subscriber whose receiver is closed. Tests that capture the log share one global
 * `CapturedLog`, so each one calls `fresh()` and sets the level before it runs and again when it
 * finishes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/testing/captured_log.h"
#include "service/events.h"

namespace nurvo::service {
namespace {

using nurvo::testing::CapturedLog;

// Builds a clip whose path and file name hold quotes, backslashes, a newline and a tab, so
// `debug_text`'s escaping is exercised. Each call returns an equal value, so received events can
// be compared against a new `clip()`.
ipc::ClipEntry clip() {
    return ipc::ClipEntry{
        "C:\\Clips\\a \"b\".mp4", "a \"b\".mp4\n\t", 5, 30000, 1700000000, 1920, 1080};
}

// Takes events with `try_receive` until it reports none and keeps them in arrival order. It never
// waits, so it returns only events already sent.
std::vector<Event> drain(channel::Receiver<Event>& receiver) {
    std::vector<Event> events;
    while (auto event = receiver.try_receive()) {
        events.push_back(std::move(*event));
    }
    return events;
}

TEST(EventDebugText, EveryVariant) {
    const std::string clip_text =
        R"(ClipEntry { path: "C:\\Clips\\a \"b\".mp4", file_name: "a \"b\".mp4\n\t", bytes: 5, )"
        R"(duration_ms: 30000, modified: 1700000000, width: 1920, height: 1080 })";
    const std::pair<Event, std::string> cases[] = {
        {event::ClipSaved{clip()}, "ClipSaved(" + clip_text + ")"},
        {event::RecordingStarted{}, "RecordingStarted"},
        {event::RecordingStopped{}, "RecordingStopped(None)"},
        {event::RecordingStopped{clip()}, "RecordingStopped(Some(" + clip_text + "))"},
        {event::MomentMarked{}, "MomentMarked"},
        {event::SettingsChanged{}, "SettingsChanged"},
        {event::Warning{WarningKind::no_encoder}, "Warning(NoEncoder)"},
        {event::Warning{WarningKind::buffer_reset}, "Warning(BufferReset)"},
        {event::ClipSaved{ipc::ClipEntry{std::string("\0\x1b", 2), "", 0, 0, -1, 0, 0}},
         R"(ClipSaved(ClipEntry { path: "\0\u{1b}", file_name: "", bytes: 0, duration_ms: 0, )"
         R"(modified: -1, width: 0, height: 0 }))"},
    };
    for (const auto& [event, text] : cases) {
        EXPECT_EQ(events::debug_text(event), text);
    }
}

// With no subscribers, `emit` still writes exactly one debug record: "event: " followed by the
// debug text.
TEST(Emit, NoSubscriberLogsAndDrops) {
    Subscribers subscribers(LockRank::alone);
    CapturedLog& log = CapturedLog::fresh();
    events::emit(subscribers, event::MomentMarked{});
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, log::Level::debug);
    EXPECT_EQ(records[0].target, "davive::events");
    EXPECT_EQ(records[0].message, "event: MomentMarked");
}

// `gone`'s receiver is closed only after the first emit, so all three senders get ClipSaved. The
// second send to `gone` fails and its sender is dropped, which leaves two.
TEST(Emit, CopiesToEverySubscriberAndDropsGoneOnes) {
    Subscribers subscribers(LockRank::alone);
    auto first = channel::unbounded<Event>();
    auto gone = channel::unbounded<Event>();
    auto last = channel::unbounded<Event>();
    for (auto* subscriber : {&first, &gone, &last}) {
        subscribers.with([&](auto& list) { list.push_back(subscriber->sender); });
    }
    events::emit(subscribers, event::ClipSaved{clip()});
    gone.receiver.close();
    events::emit(subscribers, event::SettingsChanged{});
    EXPECT_EQ(subscribers.with([&](auto& list) { return list.size(); }), 2U);
    for (auto* subscriber : {&first, &last}) {
        const auto received = drain(subscriber->receiver);
        ASSERT_EQ(received.size(), 2U);
        EXPECT_EQ(std::get<event::ClipSaved>(received[0]).clip, clip());
        EXPECT_TRUE(std::holds_alternative<event::SettingsChanged>(received[1]));
    }
}

// Atomic, because `emit` may call the text builder from any thread.
std::atomic<int> texts_built{0};
std::string counting_text(const Event& event) {
    ++texts_built;
    return events::debug_text(event);
}

// At the info filter, the builder passed to `emit` is never called and nothing is logged. At debug
// it is called once per emit. The final `fresh()` leaves a clean log for later tests.
TEST(Emit, TheTextIsBuiltOnlyAtDebug) {
    Subscribers subscribers(LockRank::alone);
    CapturedLog& log = CapturedLog::fresh();
    CapturedLog::set_level(log::LevelFilter::info);
    texts_built = 0;
    events::emit(subscribers, event::RecordingStarted{}, counting_text);
    EXPECT_EQ(texts_built, 0);
    EXPECT_TRUE(log.records().empty());
    CapturedLog::set_level(log::LevelFilter::debug);
    events::emit(subscribers, event::RecordingStarted{}, counting_text);
    EXPECT_EQ(texts_built, 1);
    CapturedLog::fresh();
}

// Two threads each emit 2000 warnings of their own kind, with the level at info so no text is
// built. b's sequence equals a's only if no emit interleaves another while it delivers to both
// subscribers.
TEST(Emit, TwoThreadsOneOrderForAllSubscribers) {
    Subscribers subscribers(LockRank::alone);
    auto a = channel::unbounded<Event>();
    auto b = channel::unbounded<Event>();
    subscribers.with([&](auto& list) { list.push_back(a.sender); });
    subscribers.with([&](auto& list) { list.push_back(b.sender); });
    CapturedLog::fresh();
    CapturedLog::set_level(log::LevelFilter::info);
    auto emitter = [&](WarningKind kind) {
        for (int i = 0; i < 2000; ++i) {
            events::emit(subscribers, event::Warning{kind});
        }
    };
    std::thread one(emitter, WarningKind::no_encoder);
    std::thread two(emitter, WarningKind::buffer_reset);
    one.join();
    two.join();
    // `std::get` throws if any drained event is not a Warning, so this also checks that nothing
    // else arrived.
    auto kinds = [](channel::Receiver<Event>& receiver) {
        std::vector<WarningKind> order;
        for (const Event& event : drain(receiver)) {
            order.push_back(std::get<event::Warning>(event).kind);
        }
        return order;
    };
    const auto order = kinds(a.receiver);
    EXPECT_EQ(order.size(), 4000U);
    EXPECT_EQ(kinds(b.receiver), order);
    CapturedLog::fresh();
}

}  // namespace
}  // namespace nurvo::service
