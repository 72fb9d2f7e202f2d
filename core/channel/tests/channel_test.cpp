/*
 * Tests the channel in channel.h. The single-threaded cases pin down each rule: capacity, the
 * zero-capacity clamp, replacing the oldest item, a refused item staying with the caller, queued
 * items dying with the receiver, and the channel closing once the last sender is gone. The stress
 * cases then run four producer threads, each owning its own Sender copy, against one receiver, and
 * count every item as received, refused or displaced. Each stress case resets the original sender
 * before receiving, so the receive loop ends only when every producer's copy has been destroyed.
 */
#include "core/channel/channel.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nurvo::channel {
namespace {

using namespace std::chrono_literals;

// An item that counts how many of its kind are alive, to see when a channel lets go of them.
struct Token {
    // Every constructed Token adds one to the shared count, so the count equals the Tokens that
    // still own a place somewhere: in the queue, in a `displaced` slot, or with the caller.
    explicit Token(std::shared_ptr<std::atomic<int>> live_count) : live(std::move(live_count)) {
        ++*live;
    }
    // Moving takes the shared pointer and leaves `other.live` null, so a moved-from Token does not
    // decrement; a non-null `live` therefore shows that a Token was never taken.
    Token(Token&& other) noexcept : live(std::move(other.live)) {}
    // Token can only be moved, so any copy inside the channel would fail to compile.
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() {
        if (live) {
            --*live;
        }
    }
    std::shared_ptr<std::atomic<int>> live;
};

TEST(Channel, BoundedHoldsItsCapacityAndRefusesMoreWithoutTakingTheItem) {
    auto [sender, receiver] = bounded<std::unique_ptr<int>>(2);
    auto first = std::make_unique<int>(1);
    auto second = std::make_unique<int>(2);
    auto third = std::make_unique<int>(3);
    EXPECT_EQ(sender.try_send(std::move(first)), SendStatus::sent);
    EXPECT_EQ(sender.try_send(std::move(second)), SendStatus::sent);
    // Capacity 2 is already used by the first two items, so the third gets `full` and its pointer
    // is left untouched.
    EXPECT_EQ(sender.try_send(std::move(third)), SendStatus::full);
    ASSERT_NE(third, nullptr) << "a refused item stays with the caller";
    EXPECT_EQ(*third, 3);

    // The first `*` unwraps the expected and the second the unique_ptr.
    EXPECT_EQ(**receiver.try_receive(), 1);
    // Taking item 1 freed a slot, so the refused third item now fits, and order stays 1, 2, 3.
    EXPECT_EQ(sender.try_send(std::move(third)), SendStatus::sent);
    EXPECT_EQ(**receiver.try_receive(), 2);
    EXPECT_EQ(**receiver.try_receive(), 3);
    // The queue is empty but a sender is still alive, so this is `empty`, not `closed`.
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::empty);
}

// The newest-first send: a full channel gives up its oldest item for the new one and hands it
// back; a channel without a receiver takes nothing.
TEST(Channel, SendReplacingOldestKeepsTheNewestItems) {
    struct Case {
        const char* name;
        std::size_t capacity;
        std::vector<int> queued;  // sent before, oldest first
        bool receiver_gone;
        SendStatus status;
        std::optional<int> displaced;
        std::vector<int> received;  // afterwards, in order
    };
    // "full, capacity one" traces as: queue [1] at capacity 1, so 1 is displaced and only 9
    // remains.
    const Case cases[] = {
        {"empty", 2, {}, false, SendStatus::sent, std::nullopt, {9}},
        {"one queued", 2, {1}, false, SendStatus::sent, std::nullopt, {1, 9}},
        {"full", 2, {1, 2}, false, SendStatus::sent, 1, {2, 9}},
        {"full, capacity one", 1, {1}, false, SendStatus::sent, 1, {9}},
        {"unbounded never full",
         detail::unbounded_capacity,
         {1, 2, 3},
         false,
         SendStatus::sent,
         std::nullopt,
         {1, 2, 3, 9}},
        {"closed", 2, {1, 2}, true, SendStatus::receiver_gone, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // make_channel is called directly so the capacity is not clamped, which lets the table
        // pass `unbounded_capacity` too.
        auto channel = make_channel<std::unique_ptr<int>>(c.capacity);
        for (int value : c.queued) {
            ASSERT_EQ(channel.sender.try_send(std::make_unique<int>(value)), SendStatus::sent);
        }
        if (c.receiver_gone) {
            // Closing first is what builds the "closed" case: the send then finds `receiver_alive`
            // false.
            channel.receiver.close();
        }
        auto value = std::make_unique<int>(9);
        ReplacingSend<std::unique_ptr<int>> sent =
            channel.sender.send_replacing_oldest(std::move(value));
        EXPECT_EQ(sent.status, c.status) << c.name;
        if (c.status == SendStatus::sent) {
            EXPECT_EQ(value, nullptr) << c.name << ": a sent item is taken";
        } else {
            ASSERT_NE(value, nullptr) << c.name << ": a refused item stays with the caller";
            EXPECT_EQ(*value, 9) << c.name;
        }
        ASSERT_EQ(sent.displaced.has_value(), c.displaced.has_value()) << c.name;
        if (c.displaced) {
            ASSERT_NE(*sent.displaced, nullptr) << c.name;
            EXPECT_EQ(**sent.displaced, *c.displaced) << c.name << ": the oldest makes room";
        }
        std::vector<int> received;
        // The loop ends on the first `empty` error, because the sender is still alive.
        while (auto item = channel.receiver.try_receive()) {
            received.push_back(**item);
        }
        EXPECT_EQ(received, c.received) << c.name;
    }
}

TEST(Channel, ADisplacedItemIsReleasedByTheCallerNotTheChannel) {
    auto live = std::make_shared<std::atomic<int>>(0);
    auto [sender, receiver] = bounded<Token>(1);
    ASSERT_EQ(sender.try_send(Token(live)), SendStatus::sent);
    {
        // The queued Token is moved into `displaced` and the new one takes its place, so two are
        // alive until this scope ends.
        ReplacingSend<Token> sent = sender.send_replacing_oldest(Token(live));
        ASSERT_TRUE(sent.displaced.has_value());
        EXPECT_EQ(live->load(), 2) << "the displaced item lives until its holder lets go";
    }
    // Only the queued Token is left once `sent`, with its displaced item, is destroyed.
    EXPECT_EQ(live->load(), 1);
}

TEST(Channel, ZeroCapacityMeansOne) {
    // `bounded` turns 0 into 1, so one item fits and the second is refused.
    auto [sender, receiver] = bounded<int>(0);
    EXPECT_EQ(sender.try_send(1), SendStatus::sent);
    EXPECT_EQ(sender.try_send(2), SendStatus::full);
}

TEST(Channel, UnboundedNeverFillsAndKeepsOrder) {
    auto [sender, receiver] = unbounded<int>();
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_EQ(sender.try_send(int{i}), SendStatus::sent);
    }
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_EQ(*receiver.try_receive(), i);
    }
}

TEST(Channel, SendsFailOnceTheReceiverIsGoneAndQueuedItemsAreReleased) {
    auto live = std::make_shared<std::atomic<int>>(0);
    struct Case {
        const char* name;
        std::size_t capacity;
    };
    for (const Case& c : {Case{"bounded", 2}, Case{"unbounded", detail::unbounded_capacity}}) {
        auto channel = make_channel<Token>(c.capacity);
        // The copy shows that a receiver's death is seen through every sender, not only the
        // original.
        Sender<Token> copy = channel.sender;
        ASSERT_EQ(channel.sender.try_send(Token(live)), SendStatus::sent);
        EXPECT_EQ(live->load(), 1);
        EXPECT_TRUE(channel.sender.receiver_alive());

        // Move-assigning a default Receiver runs close() on the old state, which swaps out the
        // queue and destroys its Token.
        channel.receiver = Receiver<Token>();  // the old receiver is dropped
        EXPECT_EQ(live->load(), 0) << c.name << ": queued items die with the receiver";
        EXPECT_FALSE(channel.sender.receiver_alive());
        EXPECT_FALSE(copy.receiver_alive());

        Token kept(live);
        EXPECT_EQ(channel.sender.try_send(std::move(kept)), SendStatus::receiver_gone);
        // The earlier `std::move` only cast `kept`; since that send was refused, `kept` still owns
        // its Token for this one.
        EXPECT_EQ(copy.send(std::move(kept)), SendStatus::receiver_gone);
        EXPECT_NE(kept.live, nullptr) << c.name << ": a refused item stays with the caller";
    }
}

TEST(Channel, ClosesWhenTheLastSenderIsGoneAfterDraining) {
    auto [sender, receiver] = unbounded<int>();
    Sender<int> copy = sender;
    // Moving does not attach again, so two senders are counted: `sender` and `moved`.
    Sender<int> moved = std::move(copy);
    ASSERT_EQ(sender.try_send(1), SendStatus::sent);
    ASSERT_EQ(moved.try_send(2), SendStatus::sent);
    // One sender is left, so the channel stays open.
    sender.reset();
    EXPECT_EQ(receiver.try_receive(), 1) << "one sender is still alive";
    // Assigning an empty Sender detaches `moved`, the count reaches zero and waiting receivers are
    // notified.
    moved = Sender<int>();
    EXPECT_EQ(receiver.receive(), 2) << "queued items are delivered after the close";
    EXPECT_EQ(receiver.receive(), std::nullopt);
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::closed);
    // The wait predicate already holds (no senders), so this returns `closed` at once instead of
    // waiting an hour.
    EXPECT_EQ(receiver.receive_for(1h).error(), ReceiveError::closed) << "closed, not waiting";
}

TEST(Channel, ReceiveWithADeadline) {
    auto [sender, receiver] = bounded<int>(2);
    // Nothing is queued and the deadline is now, so the wait ends as `timed_out`.
    EXPECT_EQ(receiver.receive_until(Clock::now()).error(), ReceiveError::timed_out);
    EXPECT_EQ(receiver.receive_for(5ms).error(), ReceiveError::timed_out);

    ASSERT_EQ(sender.try_send(7), SendStatus::sent);
    // wait_until checks the predicate before looking at the deadline, so a queued item is returned
    // even for a deadline that has passed.
    EXPECT_EQ(receiver.receive_until(Clock::now() - 1s), 7) << "a queued item beats the deadline";

    // A waiting receiver is woken by a send from another thread.
    std::thread producer([&sender = sender] { sender.send(8); });
    // Whether the producer's send lands before or after the wait starts, item 8 is the next one
    // received.
    EXPECT_EQ(receiver.receive_for(1h), 8);
    producer.join();

    // ... and by the last sender going away.
    std::thread dropper([&sender = sender] { sender.reset(); });
    // `sender` is the only sender, so resetting it from the other thread makes the count zero and
    // wakes this wait with `closed`.
    EXPECT_EQ(receiver.receive_for(1h).error(), ReceiveError::closed);
    dropper.join();
}

TEST(Channel, BlockingSendWaitsForRoomOrForTheReceiverToGo) {
    auto [sender, receiver] = bounded<int>(2);
    ASSERT_EQ(sender.try_send(1), SendStatus::sent);
    ASSERT_EQ(sender.try_send(2), SendStatus::sent);
    std::atomic<int> third_result{-1};
    std::thread producer(
        [&, &sender = sender] { third_result = static_cast<int>(sender.send(3)); });
    EXPECT_EQ(receiver.receive(), 1);
    producer.join();
    EXPECT_EQ(third_result.load(), static_cast<int>(SendStatus::sent));
    EXPECT_EQ(receiver.receive(), 2);
    EXPECT_EQ(receiver.receive(), 3);

    ASSERT_EQ(sender.try_send(4), SendStatus::sent);
    ASSERT_EQ(sender.try_send(5), SendStatus::sent);
    std::atomic<int> blocked_result{-1};
    std::thread blocked(
        [&, &sender = sender] { blocked_result = static_cast<int>(sender.send(6)); });
    // close() sets `receiver_alive` false and wakes `space_ready`; send(6) returns `receiver_gone`
    // whether it was already waiting or starts after this.
    receiver.close();
    blocked.join();
    EXPECT_EQ(blocked_result.load(), static_cast<int>(SendStatus::receiver_gone));
}

TEST(Channel, DetachedEndsReportTheChannelGone) {
    // Default-constructed ends have no state, so every call takes the early return.
    Sender<int> sender;
    EXPECT_EQ(sender.try_send(1), SendStatus::receiver_gone);
    EXPECT_EQ(sender.send(1), SendStatus::receiver_gone);
    EXPECT_FALSE(sender.receiver_alive());
    Receiver<int> receiver;
    EXPECT_EQ(receiver.receive(), std::nullopt);
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::closed);
}

// Four producers at once, for ThreadSanitizer and for lost or duplicated items.
constexpr int producer_count = 4;
constexpr int items_per_producer = 20'000;

struct Item {
    int producer = 0;
    int sequence = 0;
};

// Receives until the channel closes, checking that each producer's items come in its order;
// returns how many came.
std::uint64_t receive_in_producer_order(Receiver<Item>& receiver) {
    // Starting at -1 lets each producer's first sequence, 0, pass the strictly-greater check.
    std::vector<int> last(producer_count, -1);
    std::uint64_t received = 0;
    // Gaps are allowed, since refused or displaced items never arrive, but within a producer the
    // sequence must rise.
    while (auto item = receiver.receive()) {
        EXPECT_GT(item->sequence, last[item->producer]) << "order within a producer";
        last[item->producer] = item->sequence;
        ++received;
    }
    return received;
}

TEST(ChannelStress, UnboundedDeliversEveryItemInEachProducersOrder) {
    auto [sender, receiver] = unbounded<Item>();
    std::atomic<int> ready{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < producer_count; ++p) {
        // Each copy calls attach(), adding one sender. The lambda is mutable because the send
        // methods are not const.
        producers.emplace_back([&ready, p, own = Sender<Item>(sender)]() mutable {
            // A spin barrier, so all four producers start sending together and contend for the
            // lock.
            ++ready;
            while (ready.load() < producer_count) {
            }
            for (int i = 0; i < items_per_producer; ++i) {
                ASSERT_EQ(own.try_send(Item{p, i}), SendStatus::sent);
            }
        });
    }
    // Without this reset the original sender would keep the channel open and the receive loop
    // would never end.
    sender.reset();
    std::vector<int> next(producer_count, 0);
    int received = 0;
    while (auto item = receiver.receive()) {
        // An unbounded try_send never refuses, so each producer's items must arrive exactly as 0,
        // 1, 2, ... with no gaps.
        ASSERT_EQ(item->sequence, next[item->producer]) << "producer " << item->producer;
        ++next[item->producer];
        ++received;
    }
    for (std::thread& t : producers) {
        t.join();
    }
    // 4 producers × 20,000 items gives 80,000 items received.
    EXPECT_EQ(received, producer_count * items_per_producer);
}

TEST(ChannelStress, BoundedTrySendAccountsForEveryItem) {
    auto [sender, receiver] = bounded<Item>(2);
    std::atomic<int> ready{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> refused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < producer_count; ++p) {
        producers.emplace_back([&, p, own = Sender<Item>(sender)]() mutable {
            ++ready;
            while (ready.load() < producer_count) {
            }
            for (int i = 0; i < items_per_producer; ++i) {
                // With capacity 2 and four producers, many sends find the channel full. Every
                // attempt is counted in exactly one of the two tallies.
                switch (own.try_send(Item{p, i})) {
                    case SendStatus::sent:
                        sent.fetch_add(1);
                        break;
                    case SendStatus::full:
                        refused.fetch_add(1);
                        break;
                    case SendStatus::receiver_gone:
                        FAIL() << "receiver is alive";
                }
            }
        });
    }
    sender.reset();
    const std::uint64_t received = receive_in_producer_order(receiver);
    for (std::thread& t : producers) {
        t.join();
    }
    EXPECT_EQ(sent.load() + refused.load(),
              static_cast<std::uint64_t>(producer_count * items_per_producer));
    // Every item the channel accepted was delivered exactly once.
    EXPECT_EQ(received, sent.load());
}

TEST(ChannelStress, SendReplacingOldestAccountsForEveryItemInOrder) {
    auto [sender, receiver] = bounded<Item>(2);
    std::atomic<int> ready{0};
    std::atomic<std::uint64_t> displaced{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < producer_count; ++p) {
        producers.emplace_back([&, p, own = Sender<Item>(sender)]() mutable {
            ++ready;
            while (ready.load() < producer_count) {
            }
            for (int i = 0; i < items_per_producer; ++i) {
                // Displaced items leave the queue and are never received; `sent.displaced` is
                // destroyed at the end of each iteration.
                ReplacingSend<Item> sent = own.send_replacing_oldest(Item{p, i});
                ASSERT_EQ(sent.status, SendStatus::sent);
                if (sent.displaced) {
                    displaced.fetch_add(1);
                }
            }
        });
    }
    sender.reset();
    const std::uint64_t received = receive_in_producer_order(receiver);
    for (std::thread& t : producers) {
        t.join();
    }
    // Each of the 80,000 items is either received or displaced, never both and never neither.
    EXPECT_EQ(received + displaced.load(),
              static_cast<std::uint64_t>(producer_count * items_per_producer));
}

TEST(ChannelStress, BoundedBlockingSendLosesNothing) {
    // Every item here costs a thread hand-over, so fewer of them.
    constexpr int blocking_items = 500;
    auto [sender, receiver] = bounded<Item>(2);
    std::vector<std::thread> producers;
    for (int p = 0; p < producer_count; ++p) {
        producers.emplace_back([p, own = Sender<Item>(sender)]() mutable {
            for (int i = 0; i < blocking_items; ++i) {
                // send waits for room instead of refusing, so every item must eventually be sent.
                ASSERT_EQ(own.send(Item{p, i}), SendStatus::sent);
            }
        });
    }
    sender.reset();
    std::vector<int> next(producer_count, 0);
    // The expected converts to false on `closed`, which ends the loop; the hour-long deadline only
    // bounds a hang.
    while (auto item = receiver.receive_for(std::chrono::hours(1))) {
        ASSERT_EQ(item->sequence, next[item->producer]);
        ++next[item->producer];
    }
    for (std::thread& t : producers) {
        t.join();
    }
    for (int p = 0; p < producer_count; ++p) {
        // Each producer's 500 items arrived in full and in order.
        EXPECT_EQ(next[p], blocking_items);
    }
}

}  // namespace
}  // namespace nurvo::channel
