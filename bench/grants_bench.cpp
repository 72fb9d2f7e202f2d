// Grants and the library stamp.
//
// BM_IsOfferedAgainstRawSet: Grants::is_offered on a full set of 4096 offered paths against
// std::unordered_set<std::string>::contains of the same raw texts, half hits and half misses,
// alternating in rounds; the label gives the median ratio (goal <= 3).
//
// BM_StampAgainstList/N: library_stamp against library_list of the same unchanged, indexed
// folder of N clips (hard links of one fixture clip), each through the page-command handler
// and its task runner; the label gives the median ratio (goal <= 0.5).
//
// BM_StampOnly/N: stamps alone, for `strace -f -e trace=openat` (no clip file may be opened).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "media/testing/fake_platform.h"
#include "service/daemon.h"
#include "service/rooms.h"
#include "shell/app.h"
#include "shell/dispatch/handler.h"
#include "shell/dispatch/states.h"
#include "shell/grants/grants.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/testing/queue_loop.h"

namespace {

using namespace nurvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Number of timed rounds per comparison. Each round times both sides back to back, so a load spike
// hits both halves of the same round, and the median of seven rounds is taken.
constexpr int rounds = 7;

// Takes the vector by value so sorting leaves the caller's samples alone. For an even count it
// returns the upper of the two middle values. With `rounds` = 7 it is the element at index 3, the
// true middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Minutes are n / 60 % 60 and seconds n % 60. These wrap every 3600 values, so the "({})" suffix
// keeps every path distinct: n = 61 gives "08-01-01 (61)", and n = 3661 gives "08-01-01 (3661)".
std::string clip_path(int n) {
    return fmt::format("/home/player/Videos/Nurvo/Some Game 2026-12-14 08-{:02}-{:02} ({}).mp4",
                       n / 60 % 60, n % 60, n);
}

// Grants and the raw set are both loaded with the same 4096 texts, so the two sides answer
// identical questions.
void BM_IsOfferedAgainstRawSet(benchmark::State& state) {
    grants::Grants grants;
    std::unordered_set<std::string> raw;
    std::vector<fs::path> offered;
    for (int i = 0; i < 4096; ++i) {
        offered.push_back(os::path_from_utf8(clip_path(i)));
        raw.insert(clip_path(i));
    }
    grants.offer_paths(offered);
    std::vector<std::string> queries;
    // Queries are clip_path(0), clip_path(2), … clip_path(8190). Only the first 2048 (values below
    // 4096) were offered, giving exactly half hits and half misses.
    for (int i = 0; i < 4096; ++i) {
        queries.push_back(clip_path(i * 2));  // every other one offered
    }
    constexpr int passes = 100;
    std::vector<double> ours;
    std::vector<double> theirs;
    std::size_t hits = 0;
    // Runs once (Iterations(1)); the repetition comes from the rounds and passes inside.
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            for (int pass = 0; pass < passes; ++pass) {
                for (const std::string& query : queries) {
                    hits += grants.is_offered(query) ? 1 : 0;
                }
            }
            ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            for (int pass = 0; pass < passes; ++pass) {
                for (const std::string& query : queries) {
                    hits += raw.contains(query) ? 1 : 0;
                }
            }
            theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    // Both loops add into `hits` and it is consumed here, so neither loop can be dropped as dead
    // code.
    benchmark::DoNotOptimize(hits);
    // Lookups per timed block: 100 passes × 4096 queries = 409 600. The per-lookup nanoseconds
    // below divide one round's median seconds by this.
    const double lookups = static_cast<double>(passes) * static_cast<double>(queries.size());
    const double ratio = median(ours) / median(theirs);
    state.counters["is_offered_ns"] = median(ours) / lookups * 1e9;
    state.counters["raw_contains_ns"] = median(theirs) / lookups * 1e9;
    state.counters["ratio"] = ratio;
    state.SetLabel(fmt::format("ratio {:.2f} (goal <= 3)", ratio));
}
BENCHMARK(BM_IsOfferedAgainstRawSet)->Iterations(1)->Unit(benchmark::kMillisecond);

// A Daemon over a clips folder of `clips` hard links, and the handler that answers its pages.
class Library {
  public:
    // The initializers run in member declaration order, not list order. `data_` is declared first,
    // so its folder exists before script() reads it for `platform_`. `context_` is last, after the
    // app, pool and tasks it captures. Reordering the members would break this.
    explicit Library(int clips)
        : platform_(std::make_shared<media::testing::FakePlatform>(script())),
          app_(app::App::create(std::make_unique<app::testing::QueueLoop>())),
          pool_(std::make_shared<runtime::BlockingPool>()),
          tasks_(std::make_shared<runtime::TaskRunner>()),
          context_(std::make_shared<const dispatch::CommandContext>(
              dispatch::CommandContext{app_, pool_, tasks_, data_.path()})) {
        const fs::path folder = data_ / "Clips";
        fs::create_directories(folder);
        const fs::path fixture = testing::source_dir() / "testdata/media/small.mp4";
        const fs::path first = folder / "clip 0.mp4";
        // One real copy, then hard links, so N clips cost no extra disk data or copy time. Every
        // clip has the same contents under a different name.
        fs::copy_file(fixture, first);
        for (int i = 1; i < clips; ++i) {
            fs::create_hard_link(first, folder / fmt::format("clip {}.mp4", i));
        }
        config::Config settings;
        settings.storage.clips_dir = os::path_to_utf8(folder);
        // The daemon is built only after the folder is filled, with `clips_dir` pointing at it.
        service::DaemonSetup setup{platform_, {}, data_ / "config.toml", settings, {}, {}, {}, {}};
        daemon_ = std::make_shared<service::Daemon>(std::move(setup));
        // The daemon must already exist here, because rooms_of takes `daemon_`.
        app_->manage(std::make_shared<service::Rooms>(service::rooms_of(daemon_)));
        app_->manage(std::make_shared<grants::Grants>());
    }
    // The pool and task runner are shut down first, before the members are destroyed.
    ~Library() {
        pool_->shutdown();
        tasks_->shutdown();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Calls `name` and waits for its answer.
    std::string call(std::string_view name) {
        // The mutex, condition variable and answer live on this stack frame and the reply lambda
        // captures them by reference. The wait below keeps the frame alive until the reply has
        // written the answer.
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<std::string> answer;
        webview::CommandCall call;
        call.name = std::string(name);
        call.content = webview::Content::json;
        // The body is the two bytes "{}", an empty JSON object.
        call.body = {'{', '}'};
        call.window_label = "main";
        call.reply = webview::Reply([&](bool, std::string json) {
            const std::lock_guard lock(mutex);
            answer = std::move(json);
            answered.notify_all();
        });
        dispatch::invoke_handler(context_, call);
        std::unique_lock lock(mutex);
        // The predicate makes the wait correct even if the reply fires before the wait starts or a
        // wake-up is spurious.
        answered.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }

  private:
    media::testing::PlatformScript script() {
        media::testing::PlatformScript made;
        made.data_dir = data_.path();
        // The default clips folder differs from the Clips folder the settings name.
        made.default_clips_dir = data_ / "Videos";
        return made;
    }

    testing::TempDir data_;
    std::shared_ptr<media::testing::FakePlatform> platform_;
    std::shared_ptr<app::App> app_;
    std::shared_ptr<runtime::BlockingPool> pool_;
    std::shared_ptr<runtime::TaskRunner> tasks_;
    std::shared_ptr<const dispatch::CommandContext> context_;
    std::shared_ptr<service::Daemon> daemon_;
};

void BM_StampAgainstList(benchmark::State& state) {
    Library library(static_cast<int>(state.range(0)));
    // The one untimed listing builds the index, so every timed stamp and list afterwards sees an
    // unchanged, indexed folder.
    library.call("library_list");  // indexes every clip once
    std::vector<double> stamps;
    std::vector<double> lists;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(library.call("library_stamp"));
            stamps.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            start = Clock::now();
            benchmark::DoNotOptimize(library.call("library_list"));
            lists.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    const double ratio = median(stamps) / median(lists);
    state.counters["stamp_ms"] = median(stamps) * 1e3;
    state.counters["list_ms"] = median(lists) * 1e3;
    state.counters["ratio"] = ratio;
    state.SetLabel(fmt::format("ratio {:.2f} (goal <= 0.5)", ratio));
}
// Two folder sizes, 2000 and 20 000 clips, each measured once with seven rounds inside.
BENCHMARK(BM_StampAgainstList)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Unlike BM_StampAgainstList, no listing runs first, so these stamps run on a folder that was
// never listed.
void BM_StampOnly(benchmark::State& state) {
    Library library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.call("library_stamp"));
    }
}
BENCHMARK(BM_StampOnly)->Arg(2000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
