#pragma once
// Channels between threads: many senders, one receiver, first in first out.
//
// A bounded channel holds at most `capacity` items; an unbounded one grows. A full bounded
// channel either refuses the new item (`try_send`), waits for room (`send`) or gives up its
// oldest item for it (`send_replacing_oldest`, for streams where the newest matters most). Senders
// are copied to add producers; the receiver is moved, never copied. When the last sender is gone
// the receiver drains what is queued and then sees the channel closed; when the receiver is gone
// every send fails and whatever was queued is destroyed at once (so pooled resources carried in
// items return to their pool).
//
//   auto [sender, receiver] = channel::bounded<Frame>(2);
//   if (sender.try_send(std::move(frame)) == channel::SendStatus::full) { ...drop it... }
//   auto next = receiver.receive_until(deadline);   // a value, timed_out or closed

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/support/expected.h"

namespace nurvo::channel {

enum class SendStatus {
    sent,
    full,           // bounded channel at capacity (try_send only)
    receiver_gone,  // the receiver was destroyed; nothing will ever be received
};

enum class ReceiveError {
    empty,      // try_receive: nothing queued right now
    timed_out,  // the deadline passed with nothing queued
    closed,     // nothing queued and every sender is gone
};

using Clock = std::chrono::steady_clock;

// What `send_replacing_oldest` did: `sent` or `receiver_gone`, and the oldest queued item when
// it had to make room (the caller releases it, outside the channel's lock).
template <class T>
struct ReplacingSend {
    SendStatus status = SendStatus::sent;
    std::optional<T> displaced;
};

namespace detail {

inline constexpr std::size_t unbounded_capacity = std::numeric_limits<std::size_t>::max();

template <class T>
struct State {
    explicit State(std::size_t capacity_items) : capacity(capacity_items) {}

    std::mutex mutex;
    std::condition_variable item_ready;
    std::condition_variable space_ready;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
struct Channel;
template <class T>
Channel<T> make_channel(std::size_t capacity);

template <class T>
class Sender {
  public:
    // A sender attached to no channel: every send reports receiver_gone.
    Sender() noexcept = default;

    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    // Queues `value` without waiting. `value` is moved from only when the result is `sent`;
    // on `full` or `receiver_gone` the caller still holds it.
    SendStatus try_send(T&& value) {
        if (!state_) {
            return SendStatus::receiver_gone;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                return SendStatus::receiver_gone;
            }
            if (state_->queue.size() >= state_->capacity) {
                return SendStatus::full;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->item_ready.notify_one();
        return SendStatus::sent;
    }

    // Queues `value` without waiting; a bounded channel at capacity first gives up its oldest
    // item, handed back in `displaced`. `value` is moved from only when the result is `sent`;
    // on `receiver_gone` the caller still holds it.
    ReplacingSend<T> send_replacing_oldest(T&& value) {
        ReplacingSend<T> result;
        if (!state_) {
            result.status = SendStatus::receiver_gone;
            return result;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) {
                result.status = SendStatus::receiver_gone;
                return result;
            }
            if (state_->queue.size() >= state_->capacity) {
                result.displaced.emplace(std::move(state_->queue.front()));
                state_->queue.pop_front();
            }
            state_->queue.push_back(std::move(value));
        }
        state_->item_ready.notify_one();
        return result;
    }

    // Queues `value`, waiting for room in a bounded channel while the receiver lives. Returns
    // `sent` or `receiver_gone`; `value` is moved from only when it was sent.
    SendStatus send(T&& value) {
        if (!state_) {
            return SendStatus::receiver_gone;
        }
        {
            std::unique_lock lock(state_->mutex);
            state_->space_ready.wait(lock, [&] {
                return !state_->receiver_alive || state_->queue.size() < state_->capacity;
            });
            if (!state_->receiver_alive) {
                return SendStatus::receiver_gone;
            }
            state_->queue.push_back(std::move(value));
        }
        state_->item_ready.notify_one();
        return SendStatus::sent;
    }

    // False once the receiver is gone (or for a detached sender).
    bool receiver_alive() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    // Drops this sender's hold on the channel now, as destroying it would.
    void reset() noexcept { detach(); }

  private:
    template <class U>
    friend Channel<U> make_channel(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::State<T>> state) noexcept : state_(std::move(state)) {}

    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }

    void detach() noexcept {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->item_ready.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver() noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for the next item; none once the channel is closed and drained.
    std::optional<T> receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->item_ready.wait(lock,
                                [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        return pop(lock);
    }

    // Waits for the next item until `deadline`.
    tl::expected<T, ReceiveError> receive_until(Clock::time_point deadline) {
        if (!state_) {
            return tl::unexpected(ReceiveError::closed);
        }
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->item_ready.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!state_->queue.empty()) {
            return pop(lock);
        }
        return tl::unexpected(ready ? ReceiveError::closed : ReceiveError::timed_out);
    }

    tl::expected<T, ReceiveError> receive_for(Clock::duration timeout) {
        return receive_until(Clock::now() + timeout);
    }

    // Takes the next item if one is queued, without waiting.
    tl::expected<T, ReceiveError> try_receive() {
        if (!state_) {
            return tl::unexpected(ReceiveError::closed);
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->queue.empty()) {
            return pop(lock);
        }
        return tl::unexpected(state_->senders == 0 ? ReceiveError::closed : ReceiveError::empty);
    }

    // Ends the channel from this side, as destroying the receiver would: senders fail from now
    // on and queued items are destroyed.
    void close() noexcept {
        if (!state_) {
            return;
        }
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->space_ready.notify_all();
        state_.reset();
        // `dropped` is destroyed here, outside the lock.
    }

  private:
    template <class U>
    friend Channel<U> make_channel(std::size_t capacity);

    explicit Receiver(std::shared_ptr<detail::State<T>> state) noexcept
        : state_(std::move(state)) {}

    T pop(std::unique_lock<std::mutex>& lock) {
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->space_ready.notify_one();
        return value;
    }

    std::shared_ptr<detail::State<T>> state_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::State<T>>(capacity);
    return Channel<T>{Sender<T>(state), Receiver<T>(std::move(state))};
}

// A channel that holds at most `capacity` items (at least 1).
template <class T>
Channel<T> bounded(std::size_t capacity) {
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

// A channel whose sends never wait and never find it full.
template <class T>
Channel<T> unbounded() {
    return make_channel<T>(detail::unbounded_capacity);
}

}  // namespace nurvo::channel
