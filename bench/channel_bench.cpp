// The channels and the capture clock: cost per item through a channel, on one thread and
// between threads, beside the floor of a plain locked deque; cost of one clock reading.

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <thread>

#include "core/channel/channel.h"
#include "media/native_platform.h"

namespace {

using namespace nurvo;

// Floor: the same hand-over through a mutex-guarded deque without waiting or closing.
void BM_LockedDequePushPop(benchmark::State& state) {
    std::mutex mutex;
    std::deque<std::uint64_t> queue;
    std::uint64_t value = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(value++);
        }
        std::lock_guard lock(mutex);
        benchmark::DoNotOptimize(queue.front());
        queue.pop_front();
    }
}
BENCHMARK(BM_LockedDequePushPop);

void BM_UnboundedSendReceive(benchmark::State& state) {
    auto [sender, receiver] = channel::unbounded<std::uint64_t>();
    std::uint64_t value = 0;
    for (auto _ : state) {
        sender.try_send(value++);
        benchmark::DoNotOptimize(receiver.try_receive());
    }
}
BENCHMARK(BM_UnboundedSendReceive);

void BM_BoundedTrySendWhenFull(benchmark::State& state) {
    auto [sender, receiver] = channel::bounded<std::uint64_t>(2);
    sender.try_send(1);
    sender.try_send(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sender.try_send(3));
    }
}
BENCHMARK(BM_BoundedTrySendWhenFull);

// Items per second from one producer thread to a receiving thread.
void BM_UnboundedAcrossThreads(benchmark::State& state) {
    constexpr std::int64_t batch = 10'000;
    for (auto _ : state) {
        auto [sender, receiver] = channel::unbounded<std::uint64_t>();
        std::thread producer([own = std::move(sender)]() mutable {
            for (std::int64_t i = 0; i < batch; ++i) {
                own.try_send(static_cast<std::uint64_t>(i));
            }
        });
        std::int64_t received = 0;
        while (receiver.receive()) {
            ++received;
        }
        producer.join();
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_UnboundedAcrossThreads)->Unit(benchmark::kMicrosecond);

void BM_NowMicros(benchmark::State& state) {
    const auto platform = media::make_native_platform();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform->now_micros());
    }
}
BENCHMARK(BM_NowMicros);

}  // namespace
