// The page-command handler's lookup and its answers on the loop's thread.
//
// BM_FindCommandAgainstMap: 10^6 lookups over the 55 command names and 55 near misses (one byte
// changed), by find_command and by a std::unordered_map<std::string_view, Row> of the same
// names, alternating in rounds; the label gives the median ratio (goal <= 1.0) and the
// allocations of the misses (goal 0).
//
// BM_LoopAnswersWhileThePoolIsBlocked: the median latency of log_ui (answered inline) and of
// check_hotkey (answered on the calling thread) while all 16 pool threads sit in a job that
// blocks, as a dialog would, against the same with the pool idle (goal <= 1.2).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/testing/allocation_counter.h"
#include "shell/app.h"
#include "shell/dispatch/handler.h"
#include "shell/dispatch/table.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/testing/queue_loop.h"

namespace {

using namespace nurvo;
using Clock = std::chrono::steady_clock;

// Each timed round runs this many lookups, cycling through every hit and miss name.
constexpr int lookups_per_round = 1'000'000;
// An odd count of rounds gives each side a single middle value for the median, index 3 of 7.
constexpr int rounds = 7;

// Takes the vector by value so the sort leaves the caller's data untouched; for an even count it
// returns the upper middle, for example index 2 of 4, and it needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first half holds the exact names from dispatch::rows(), and the second half holds the same
// names with the middle byte's 0x20 bit flipped, which swaps an ASCII letter's case; for example,
// "status" becomes "staTus".
std::vector<std::string> hit_and_miss_names() {
    std::vector<std::string> names;
    for (const dispatch::Row& row : dispatch::rows()) {
        names.emplace_back(row.name);
    }
    for (const dispatch::Row& row : dispatch::rows()) {
        std::string miss(row.name);
        miss[miss.size() / 2] = static_cast<char>(miss[miss.size() / 2] ^ 0x20);
        names.push_back(miss);
    }
    return names;
}

void BM_FindCommandAgainstMap(benchmark::State& state) {
    const std::vector<std::string> owned = hit_and_miss_names();
    // These views point into owned, which must outlive them for the whole benchmark.
    const std::vector<std::string_view> names(owned.begin(), owned.end());
    std::unordered_map<std::string_view, const dispatch::Row*> map;
    for (const dispatch::Row& row : dispatch::rows()) {
        map.emplace(row.name, &row);
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    std::uint64_t miss_allocations = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                // Even rounds time find_command first and odd rounds time the map first, so order
                // and cache effects fall on both sides alike.
                const bool ours_now = (turn == 0) == (round % 2 == 0);
                std::size_t found = 0;
                const auto start = Clock::now();
                for (int i = 0; i < lookups_per_round; ++i) {
                    // Indexing modulo names.size() walks the hits and then the misses, so half of
                    // all lookups are misses.
                    const std::string_view name = names[static_cast<std::size_t>(i) % names.size()];
                    if (ours_now) {
                        found += dispatch::find_command(name) != nullptr ? 1 : 0;
                    } else {
                        found += map.find(name) != map.end() ? 1 : 0;
                    }
                }
                // Using found keeps the compiler from dropping the lookup loop.
                benchmark::DoNotOptimize(found);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                (ours_now ? ours : theirs).push_back(seconds);
            }
        }
        // Only the miss half, from names.size() / 2 onward, runs between the two counter reads, so
        // the difference counts the allocations made by failed lookups alone.
        const std::uint64_t before = testing::allocation_count();
        for (std::size_t i = names.size() / 2; i < names.size(); ++i) {
            benchmark::DoNotOptimize(dispatch::find_command(names[i]));
        }
        miss_allocations = testing::allocation_count() - before;
    }
    // A ratio below 1.0 means find_command was faster than the map.
    const double ratio = median(ours) / median(theirs);
    // Converts a round's median seconds into nanoseconds per lookup; for example, 0.02 s over
    // 1,000,000 lookups is 20 ns.
    state.counters["find_command_ns"] = median(ours) / lookups_per_round * 1e9;
    state.counters["unordered_map_ns"] = median(theirs) / lookups_per_round * 1e9;
    state.counters["ratio"] = ratio;
    state.counters["miss_allocations"] = static_cast<double>(miss_allocations);
    state.SetLabel(fmt::format("ratio {:.2f} (goal <= 1.0), {} allocations on misses", ratio,
                               miss_allocations));
}

// Holds every pool thread until released, as a modal dialog would.
class Blocker final : public runtime::Job {
  public:
    // One gate is shared by the round and all its blockers: waiting counts the blockers inside
    // run, and open releases them.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    explicit Blocker(Gate& gate) : gate_(gate) {}
    void run() override {
        std::unique_lock lock(gate_.mutex);
        ++gate_.waiting;
        // Notifies after each increment so the round, waiting for waiting to reach the pool limit,
        // can see every thread arrive.
        gate_.changed.notify_all();
        gate_.changed.wait(lock, [&] { return gate_.open; });
        // The round waits for every blocker to leave before its gate goes away.
        --gate_.waiting;
        // Notifies after the decrement so the round's wait for waiting == 0 wakes.
        gate_.changed.notify_all();
    }
    void abandon(std::string_view) override {}

  private:
    Gate& gate_;
};

// The median time of `count` calls of `name` through the handler.
double median_call_ns(const std::shared_ptr<const dispatch::CommandContext>& context,
                      std::string_view name, std::string_view body, int count) {
    // Each call gets a fresh CommandCall, built outside the timed span; only invoke_handler is
    // timed, and any reply it runs inline falls inside that span.
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        webview::CommandCall call;
        call.name = std::string(name);
        call.body.assign(body.begin(), body.end());
        bool answered = false;
        // The reply only sets answered, so replying adds almost nothing to the measured time.
        call.reply = webview::Reply([&answered](bool, std::string) { answered = true; });
        const auto start = Clock::now();
        dispatch::invoke_handler(context, call);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(answered);
        times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    return median(times);
}

void BM_LoopAnswersWhileThePoolIsBlocked(benchmark::State& state) {
    // The App runs on a test queue loop, and the pool and task runner are separate objects bundled
    // into the context that every handler call receives.
    const std::shared_ptr<app::App> application =
        app::App::create(std::make_unique<app::testing::QueueLoop>());
    const auto pool = std::make_shared<runtime::BlockingPool>();
    const auto tasks = std::make_shared<runtime::TaskRunner>();
    const auto context = std::make_shared<const dispatch::CommandContext>(
        dispatch::CommandContext{application, pool, tasks, std::filesystem::temp_directory_path()});
    constexpr std::string_view log_body = R"({"level":"debug","message":"a page line"})";
    constexpr std::string_view hotkey_body = R"({"text":"Ctrl+Shift+S"})";
    constexpr int calls = 20'000;
    std::vector<double> idle_log;
    std::vector<double> idle_hotkey;
    std::vector<double> blocked_log;
    std::vector<double> blocked_hotkey;
    for (auto _ : state) {
        // Warm-up results are discarded, and the first timed round begins only after both commands
        // have run this many times.
        median_call_ns(context, "log_ui", log_body, calls);  // warm-up
        median_call_ns(context, "check_hotkey", hotkey_body, calls);
        // Idle and blocked in alternating rounds, so that a busy machine slows both alike.
        for (int round = 0; round < 3; ++round) {
            idle_log.push_back(median_call_ns(context, "log_ui", log_body, calls));
            idle_hotkey.push_back(median_call_ns(context, "check_hotkey", hotkey_body, calls));
            // The gate lives in the loop body, which is why each round waits for waiting to fall
            // back to 0 before the gate is destroyed.
            Blocker::Gate gate;
            // The wait below returns only once pool_thread_limit blockers are inside run at the
            // same time.
            for (std::size_t i = 0; i < runtime::pool_thread_limit; ++i) {
                pool->submit(std::make_unique<Blocker>(gate));
            }
            {
                std::unique_lock lock(gate.mutex);
                gate.changed.wait(lock, [&] {
                    return gate.waiting == static_cast<int>(runtime::pool_thread_limit);
                });
            }
            // Quick asynchronous commands keep the task runner busy meanwhile.
            for (int i = 0; i < 100; ++i) {
                webview::CommandCall call;
                call.name = "status";
                call.reply = webview::Reply([](bool, std::string) {});
                dispatch::invoke_handler(context, call);
            }
            // These measurements run while every blocker is still parked on the closed gate.
            blocked_log.push_back(median_call_ns(context, "log_ui", log_body, calls));
            blocked_hotkey.push_back(median_call_ns(context, "check_hotkey", hotkey_body, calls));
            // Opens the gate, then waits until every blocker has left run before the gate goes out
            // of scope.
            std::unique_lock lock(gate.mutex);
            gate.open = true;
            gate.changed.notify_all();
            gate.changed.wait(lock, [&] { return gate.waiting == 0; });
        }
    }
    // The pool and task runner are shut down before the counters are computed, after all their
    // blockers have been released.
    pool->shutdown();
    tasks->shutdown();
    state.counters["log_ui_idle_ns"] = median(idle_log);
    state.counters["log_ui_blocked_ns"] = median(blocked_log);
    state.counters["check_hotkey_idle_ns"] = median(idle_hotkey);
    state.counters["check_hotkey_blocked_ns"] = median(blocked_hotkey);
    // Each figure is blocked median over idle median, so 1.0 means blocking the pool did not slow
    // the answer.
    state.SetLabel(fmt::format("blocked/idle: log_ui {:.2f}, check_hotkey {:.2f} (goal <= 1.2)",
                               median(blocked_log) / median(idle_log),
                               median(blocked_hotkey) / median(idle_hotkey)));
}

// A single iteration is enough because the function runs its own rounds and reports medians.
BENCHMARK(BM_FindCommandAgainstMap)->Iterations(1)->Unit(benchmark::kMillisecond);
// Runs once, since its rounds and medians are computed inside the function.
BENCHMARK(BM_LoopAnswersWhileThePoolIsBlocked)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
