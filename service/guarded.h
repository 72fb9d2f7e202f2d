#pragma once
// Guarded<T>: a value behind a mutex of its own, reachable only while locked. Each guard has a
// lock rank (lock_rank.h), checked in debug builds.
//
//   Guarded<Config> settings{LockRank::settings};
//   Config copy = settings.copy();
//   settings.with([](Config& c) { c.buffer.seconds = 30; });   // locked for the call
//   { auto locked = settings.lock(); locked->buffer.seconds = 30; }   // locked for the scope
//
// A Locked reaches the value only while it has a name: `*settings.lock()` and
// `settings.lock()->x` do not compile. Such a temporary is destroyed at the end of its full
// expression, which in a range-for's initialiser comes before the first iteration, so the loop
// would walk the value unlocked.

#include <mutex>
#include <type_traits>
#include <utility>

#include "service/lock_rank.h"

namespace nurvo::service {

// A plain mutex with a rank, for the locks that guard no value (mutual exclusion only).
class RankedMutex {
  public:
    explicit RankedMutex(LockRank rank) noexcept : rank_(rank) {}

    void lock() {
        lock_rank::acquire(rank_);
        mutex_.lock();
    }
    void unlock() noexcept {
        mutex_.unlock();
        lock_rank::release(rank_);
    }

  private:
    std::mutex mutex_;
    const LockRank rank_;
};

template <class T>
class Guarded {
  public:
    class Locked {
      public:
        T& operator*() const& noexcept { return *value_; }
        T* operator->() const& noexcept { return value_; }
        T& operator*() const&& = delete;
        T* operator->() const&& = delete;

      private:
        friend class Guarded;
        Locked(RankedMutex& mutex, T& value) : lock_(mutex), value_(&value) {}

        std::unique_lock<RankedMutex> lock_;
        T* value_;
    };

    explicit Guarded(LockRank rank, T value = T{}) : mutex_(rank), value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Locked lock() { return Locked(mutex_, value_); }

    // Calls `use` with the value, locked until it returns, and returns its result. The result
    // is a value: a reference into the value would outlive the lock.
    template <class Use>
    std::invoke_result_t<Use&, T&> with(Use&& use) {
        static_assert(!std::is_reference_v<std::invoke_result_t<Use&, T&>>,
                      "with() returns values; name a lock() to reach the value longer");
        std::lock_guard guard(mutex_);
        return use(value_);
    }

    T copy() {
        std::lock_guard guard(mutex_);
        return value_;
    }

    void replace(T value) {
        [[maybe_unused]] T old;
        {
            std::lock_guard guard(mutex_);
            old = std::exchange(value_, std::move(value));
        }
        // The old value is destroyed outside the lock.
    }

  private:
    RankedMutex mutex_;
    T value_;
};

}  // namespace nurvo::service
