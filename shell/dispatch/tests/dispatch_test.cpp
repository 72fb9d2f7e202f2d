// Calls through the handler: states taken before any argument is read, the first failing
// argument named in the row's order with the work left undone, where each row runs, the
// commands the handler answers itself, and every call answered exactly once, also at shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json/writer.h"
#include "core/testing/captured_log.h"
#include "service/capture/clips.h"
#include "shell/commands/desktop.h"
#include "shell/commands/small.h"
#include "shell/dispatch/table.h"
#include "shell/dispatch/tests/bridge.h"
#include "shell/updates/logic.h"
#include "shell/updates/tests/fakes.h"

namespace nurvo::dispatch {
namespace {

using testing::Answered;
using testing::Bridge;
using testing::quoted;
using testing::Slot;

std::string valid_json(ArgKind kind) {
    switch (kind) {
        case ArgKind::text:
            return "\"a.mp4\"";
        case ArgKind::boolean:
            return "true";
        case ArgKind::texts:
            return "[\"a.mp4\"]";
        case ArgKind::optional_u32:
            return "5";
        case ArgKind::optional_text:
            return "null";
        case ArgKind::config:
            return "{}";
        case ArgKind::export_request:
            return R"({"id":"a.mp4","start_ms":0,"mode":"full","target":"library"})";
    }
    return "null";
}

std::string wrong_json(ArgKind kind) {
    switch (kind) {
        case ArgKind::text:
        case ArgKind::optional_text:
        case ArgKind::export_request:
            return "5";
        case ArgKind::boolean:
        case ArgKind::optional_u32:
            return "\"5\"";
        case ArgKind::texts:
        case ArgKind::config:
            return "\"a\"";
    }
    return "null";
}

bool optional(ArgKind kind) {
    return kind == ArgKind::optional_u32 || kind == ArgKind::optional_text;
}

// The row's arguments: the first `valid` of them valid, then (unless `omit`) the rest wrong.
std::string body_of(const Row& row, std::size_t valid, bool omit_rest) {
    std::string out = "{";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
        if (i >= valid && omit_rest) {
            break;
        }
        if (out.size() > 1) {
            out += ',';
        }
        out += quoted(row.args[i].name);
        out += ':';
        out += i < valid ? valid_json(row.args[i].kind) : wrong_json(row.args[i].kind);
    }
    return out + "}";
}

std::string failed(std::string_view text) {
    return "failed " + quoted(text);
}

std::string shown(const Answered& answer) {
    return (answer.ok ? "ok " : "failed ") + answer.json;
}

// Holds runner threads until the test opens it, as a dialog the user leaves open would. The jobs
// share it, and a test waits for every held job to leave before its scope ends: a job still
// waking from the gate's condition variable would otherwise relock a mutex and touch a condition
// variable that are gone (the Windows threads library frees a destroyed condition variable's
// state, and the late waiter's write then corrupts the heap: the page fault at address 0xA).
class Gate : public std::enable_shared_from_this<Gate> {
  public:
    // A job that enters the gate and waits there until it opens.
    std::unique_ptr<runtime::Job> job() { return std::make_unique<Held>(shared_from_this()); }
    void wait_until_holding(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == count; });
    }
    bool is_open() const {
        const std::lock_guard lock(mutex_);
        return open_;
    }
    // Opens the gate and waits until every held job has left it.
    void open_and_wait_until_left() {
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return holding_ == 0; });
    }

  private:
    class Held final : public runtime::Job {
      public:
        explicit Held(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        void run() override {
            std::unique_lock lock(gate_->mutex_);
            ++gate_->holding_;
            gate_->changed_.notify_all();
            gate_->changed_.wait(lock, [&] { return gate_->open_; });
            --gate_->holding_;
            gate_->changed_.notify_all();
        }
        void abandon(std::string_view) override {}

      private:
        std::shared_ptr<Gate> gate_;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::size_t holding_ = 0;
};

TEST(Dispatch, AMissingStateFailsBeforeAnyArgumentIsRead) {
    Bridge bridge;
    for (const Row& row : rows()) {
        if (!row.states.empty()) {
            EXPECT_EQ(shown(bridge.call(row.name, "[not json")),
                      failed(fmt::format("state `{}` is not registered for command `{}`",
                                         text(row.states[0]), row.name)));
        }
    }
    bridge.register_core();
    for (const Row& row : rows()) {
        for (const StateName state : row.states) {
            if (state != StateName::core) {
                EXPECT_EQ(shown(bridge.call(row.name, "[not json")),
                          failed(fmt::format("state `{}` is not registered for command `{}`",
                                             text(state), row.name)));
                break;
            }
        }
    }
}

TEST(Dispatch, TheFirstFailingArgumentInTheRowsOrderIsNamedAndTheWorkDoesNotRun) {
    Bridge bridge;
    bridge.register_core();
    bridge.register_others();
    const std::size_t platform_calls = bridge.platform->calls().size();
    const nurvo::testing::CapturedLog& log = nurvo::testing::CapturedLog::fresh();
    for (const Row& row : rows()) {
        if (row.args.empty()) {
            continue;
        }
        EXPECT_EQ(
            shown(bridge.call(row.name, "[1]")),
            failed(fmt::format("invalid args for command `{}`: expected a JSON object", row.name)));
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            const std::string prefix = fmt::format(
                "failed \"invalid args `{}` for command `{}`: ", row.args[i].name, row.name);
            if (!optional(row.args[i].kind)) {
                const Answered missing = bridge.call(row.name, body_of(row, i, true));
                EXPECT_EQ(shown(missing).substr(0, prefix.size()), prefix) << shown(missing);
                EXPECT_NE(missing.json.find(fmt::format("missing field `{}`", row.args[i].name)),
                          std::string::npos)
                    << missing.json;
            }
            const Answered wrong = bridge.call(row.name, body_of(row, i, false));
            EXPECT_EQ(shown(wrong).substr(0, prefix.size()), prefix) << shown(wrong);
            EXPECT_NE(wrong.json.find("invalid type: "), std::string::npos) << wrong.json;
        }
    }
    EXPECT_EQ(bridge.platform->calls().size(), platform_calls);  // no work reached the platform
    EXPECT_TRUE(log.records().empty());                          // log_ui wrote nothing
}

TEST(Dispatch, ArgumentTextsAreExact) {
    Bridge bridge;
    struct Case {
        const char* name;
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {"crash_send", "{}",
         "invalid args `id` for command `crash_send`: missing field `id` at line 1 column 2"},
        {"crash_send", R"({"id":7})",
         "invalid args `id` for command `crash_send`: invalid type: integer `7`, expected a "
         "string at line 1 column 7"},
        {"log_ui", R"({"level":"warn"})",
         "invalid args `message` for command `log_ui`: missing field `message` at line 1 "
         "column 16"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(bridge.call(c.name, c.body)), failed(c.answer));
    }
    // A body that is no JSON at all: the reader's text after the command's.
    const std::string broken = shown(bridge.call("crash_read", "{\"id\":"));
    EXPECT_TRUE(broken.starts_with("failed \"invalid args for command `crash_read`: ")) << broken;
}

// What each row answers with valid arguments in this build, and on which thread.
TEST(Dispatch, EveryRowRunsWhereItsModeSaysAndAnswersOnce) {
    Bridge bridge;
    bridge.register_core();
    bridge.register_others();
    // Nothing is started for real: no capture, no file manager, no browser.
    bridge.platform->change_script(
        [](auto& script) { script.create_video_source_error = "no capture here"; });
    auto handed = std::make_shared<std::vector<std::string>>();
    bridge.app->manage(std::make_shared<commands::Desktop>(
        commands::Desktop{[handed](const std::filesystem::path& folder) -> Result<void> {
                              handed->push_back(folder.string());
                              return {};
                          },
                          [handed](std::string_view link) -> Result<void> {
                              handed->emplace_back(link);
                              return {};
                          }}));
    // Answers whose text depends on this run's folders: their start only.
    const std::map<std::string_view, std::string> starts = {
        {"status", "ok {\"version\":\"1.1.0\",\"protocol\":1,\"platform\":\"fake\","},
    };
    const std::map<std::string_view, std::string> answers = {
        {"start_buffer", failed("no capture here")},
        {"stop_buffer", "ok null"},
        {"resume_auto", "ok null"},
        {"toggle_recording", failed("no capture here")},
        {"save_clip",
         [] {
             std::string text = "failed ";
             json::write_string(text, service::capture::clips::idle_text);  // holds quotation marks
             return text;
         }()},
        {"list_clips", "ok []"},
        {"audio_devices", "ok []"},
        {"monitors", "ok []"},
        {"running_apps", "ok []"},
        {"open_clips_folder", "ok null"},
        {"hotkeys_pause", "ok null"},
        {"check_hotkey", failed("unknown")},
        {"open_discord", "ok null"},
        {"overlay_test", "ok null"},
        {"ui_ready", "ok null"},
        {"crash_pending", "ok []"},
        {"crash_read", failed("no such crash report")},
        {"crash_copy", failed("no such crash report")},
        {"crash_reveal", failed("no such crash report")},
        {"crash_dismiss", "ok null"},
        {"crash_send", failed("sending crash reports is not available yet")},
        {"account_blocker", "ok \"disabled\""},
        {"account_status", failed("disabled")},
        {"account_cancel", failed("disabled")},
        {"account_sign_in", failed("disabled")},
        {"account_sign_out", "ok null"},
        {"account_open_security", failed("disabled")},
        {"log_ui", "ok null"},
        {"library_save_thumb", failed("missing x-clip-id")},
        // A build without an update key: the status unchanged, nothing to install.
        {"update_status", "ok " + updates::to_json(updates::initial_status(false, ""))},
        {"update_check", "ok " + updates::to_json(updates::initial_status(false, ""))},
        {"update_install", failed(updates::nothing_downloaded_text)},
    };
    // Rows whose answers the tests of their own modules check (they depend on folders here).
    const std::set<std::string_view> answered_elsewhere = {
        "get_settings",
        "set_settings",
        "library_list",
        "library_stamp",
        "library_favorite",
        "library_collection_create",
        "library_collection_rename",
        "library_collection_delete",
        "library_collection_clips",
        "library_rename",
        "library_delete",
        "library_open",
        "library_reveal",
        "library_copy",
        "library_copy_path",
        "library_reveal_path",
        "library_drag_path",
        "library_pick_files",
        "library_pick_folder",
        "library_import",
        "clip_export",
        "clip_export_cancel",
    };
    for (const Row& row : rows()) {
        std::string body = body_of(row, row.args.size(), false);
        Slot slot;
        ASSERT_TRUE(bridge.send(row.name, body, slot));
        const bool on_loop = row.mode == RunMode::immediate || row.mode == RunMode::sync;
        if (on_loop) {
            EXPECT_TRUE(slot.answer.has_value()) << row.name << " answered during the call";
        }
        const std::optional<Answered> answer = slot.wait();
        ASSERT_TRUE(answer) << row.name;
        EXPECT_EQ(slot.answers, 1);
        // Dialogs, exports, imports and the update install hold the pool; the rest never wait
        // behind them.
        const std::string_view runner = on_loop            ? "caller"
                                        : row.holds_thread ? "nurvo-pool-"
                                                           : "nurvo-task-";
        EXPECT_EQ(answer->thread.substr(0, runner.size()), runner)
            << row.name << " on " << answer->thread;
        if (const auto start = starts.find(row.name); start != starts.end()) {
            EXPECT_TRUE(shown(*answer).starts_with(start->second)) << shown(*answer);
            continue;
        }
        if (answered_elsewhere.contains(row.name)) {
            continue;
        }
        const auto expected = answers.find(row.name);
        ASSERT_NE(expected, answers.end()) << row.name << " has no expected answer here";
        EXPECT_EQ(shown(*answer), expected->second) << row.name;
    }
    EXPECT_EQ(*handed, (std::vector<std::string>{(bridge.data / "Videos").string(),
                                                 std::string(commands::community_url())}));
}

TEST(Dispatch, AccountRowsTakeAnyArguments) {
    Bridge bridge;
    EXPECT_EQ(shown(bridge.call("account_sign_in", R"({"x":[1,{}]})")), failed("disabled"));
    EXPECT_EQ(shown(bridge.call("account_open_security", "[1]")), failed("disabled"));
    EXPECT_EQ(shown(bridge.call("account_sign_out", "not json")), "ok null");
}

TEST(Dispatch, CallsWaitingForTheirRunnerAtShutdownAreAnsweredSo) {
    Bridge bridge(1);
    bridge.register_core();
    Slot first;
    Slot second;
    // Both wait behind a job that holds the one thread until shutdown has happened.
    auto gate = std::make_shared<Gate>();
    bridge.tasks->submit(gate->job());
    gate->wait_until_holding(1);
    bridge.send("status", "{}", first);
    bridge.send("save_clip", R"({"seconds":5})", second);
    bridge.tasks->shutdown();
    Slot late;
    bridge.send("list_clips", "{}", late);
    gate->open_and_wait_until_left();
    for (Slot* slot : {&first, &second, &late}) {
        const std::optional<Answered> answer = slot->wait();
        ASSERT_TRUE(answer);
        EXPECT_EQ(shown(*answer), failed("cancelled: Nurvo is shutting down"));
        EXPECT_EQ(slot->answers, 1);
    }
    // Calls answered on the loop's thread still run.
    EXPECT_EQ(shown(bridge.call("account_sign_out")), "ok null");
}

// Sixteen calls that hold the blocking-work pool (dialogs the user leaves open, exports,
// downloads) keep neither a status call nor a clip's range waiting: both are answered while the
// sixteen still hold every pool thread.
TEST(Dispatch, SixteenHeldPoolCallsKeepNeitherStatusNorAClipRangeWaiting) {
    // Before the bridge, whose runners end first: a status answer that comes after the test
    // gave up waiting for it still finds its slot.
    Slot status;
    Bridge bridge;
    bridge.register_core();
    std::filesystem::create_directories(bridge.data / "Videos");
    nurvo::testing::write_file(bridge.data / "Videos" / "a.mp4", "clip bytes");
    auto gate = std::make_shared<Gate>();
    for (std::size_t i = 0; i < runtime::pool_thread_limit; ++i) {
        bridge.pool->submit(gate->job());
    }
    gate->wait_until_holding(runtime::pool_thread_limit);
    ASSERT_EQ(bridge.pool->thread_count(), runtime::pool_thread_limit);

    const auto started = std::chrono::steady_clock::now();
    bridge.send("status", "{}", status);
    const std::optional<Answered> answered = status.wait();
    const auto status_took = std::chrono::steady_clock::now() - started;

    // Shared with the answer, which may come after the test has given up waiting for it.
    struct RangeAnswer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<webview::Response> response;
    };
    auto range_answer = std::make_shared<RangeAnswer>();
    const webview::SchemeHandler media = dispatch::media_scheme_handler(
        bridge.context, [&bridge] { return service::testing::shared_library(bridge.daemon); },
        "app://localhost");
    media(webview::Request{"GET", "nurvo://localhost/clip/a.mp4", {{"Range", "bytes=5-9"}}, {}},
          [range_answer](webview::Response response) {
              const std::lock_guard lock(range_answer->mutex);
              range_answer->response = std::move(response);
              range_answer->done.notify_all();
          });
    std::optional<webview::Response> range;
    {
        std::unique_lock lock(range_answer->mutex);
        range_answer->done.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return range_answer->response.has_value(); });
        range = std::move(range_answer->response);
    }
    const auto range_took = std::chrono::steady_clock::now() - started - status_took;
    EXPECT_FALSE(gate->is_open()) << "answered while the pool was still held";
    gate->open_and_wait_until_left();
    ASSERT_TRUE(answered) << "status waited behind the held pool";
    EXPECT_TRUE(answered->ok) << answered->json;
    ASSERT_TRUE(range) << "the clip's range waited behind the held pool";
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(std::string(range->body.begin(), range->body.end()), "bytes");
    // Reported, not checked: the answers' times with the pool held (see the test's log).
    ::testing::Test::RecordProperty(
        "status_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(status_took).count()));
    ::testing::Test::RecordProperty(
        "range_ms", static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(range_took).count()));
}

TEST(Dispatch, TwoCallsOfOneCommandAtOnceAreEachAnswered) {
    Bridge bridge;
    bridge.register_core();
    Slot first;
    Slot second;
    bridge.send("status", "{}", first);
    bridge.send("status", "{}", second);
    for (Slot* slot : {&first, &second}) {
        ASSERT_TRUE(slot->wait());
        EXPECT_EQ(slot->answers, 1);
    }
}

// 2000 calls from 8 threads: answered inline, on the loop, on the pool, failing, and cancelled
// by a shutdown in the middle; each exactly once.
TEST(Dispatch, ManyCallsFromManyThreadsAreEachAnsweredOnce) {
    Bridge bridge;
    bridge.register_core();
    bridge.register_others();
    struct Kind {
        const char* name;
        const char* body;
    };
    const Kind kinds[] = {
        {"log_ui", R"({"level":"debug","message":"m"})"},  // inline
        {"account_blocker", "{}"},                         // sync
        {"status", "{}"},                                  // pool
        {"get_settings", "{}"},                            // task
        {"crash_send", "{}"},                              // failing arguments
        {"hotkeys_pause", R"({"paused":"yes"})"},          // failing on the pool
        {"Status", "{}"},                                  // not handled
    };
    constexpr int threads = 8;
    constexpr int per_thread = 250;
    std::vector<Slot> slots(threads * per_thread);
    std::atomic<int> sent{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const int index = t * per_thread + i;
                const Kind& kind = kinds[index % std::size(kinds)];
                bridge.send(kind.name, kind.body, slots[index]);
                if (sent.fetch_add(1) + 1 == threads * per_thread / 2) {
                    bridge.pool->shutdown();
                    bridge.tasks->shutdown();
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    int cancelled = 0;
    for (Slot& slot : slots) {
        ASSERT_TRUE(slot.wait());
        const std::lock_guard lock(slot.mutex);
        EXPECT_EQ(slot.answers, 1);
        cancelled += slot.answer->json == quoted(runtime::shutting_down_text) ? 1 : 0;
    }
    EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace nurvo::dispatch

namespace nurvo::dispatch {
namespace {

// The clip length as the page sends it: only an unsigned 32-bit number (or nothing) reaches
// the service.
TEST(Dispatch, SaveClipSecondsReachTheServiceOnlyAsAnUnsigned32BitNumber) {
    Bridge bridge;
    bridge.register_core();
    const std::string idle = [] {
        std::string text = "failed ";
        json::write_string(text, service::capture::clips::idle_text);
        return text;
    }();
    struct Case {
        const char* body;
        bool reaches_the_service;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"seconds":null})", true},
        {R"({"seconds":0})", true},
        {R"({"seconds":4294967295})", true},
        {R"({"seconds":-5})", false},
        {R"({"seconds":2.5})", false},
        {R"({"seconds":"5"})", false},
        {R"({"seconds":4294967296})", false},
    };
    for (const Case& c : cases) {
        const std::string answer = shown(bridge.call("save_clip", c.body));
        if (c.reaches_the_service) {
            EXPECT_EQ(answer, idle) << c.body;
        } else {
            EXPECT_TRUE(
                answer.starts_with("failed \"invalid args `seconds` for command `save_clip`: "))
                << c.body << ": " << answer;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(bridge.data / "Videos"));
}

// The update rows over the update logic: a check that downloads, then an install from the
// page on a pool thread that runs the before-exit action with the marker saying "show"; an
// export running refuses the install and leaves the update pending.
TEST(Dispatch, UpdateRowsCheckAndInstallThroughTheUpdateLogic) {
    Bridge bridge;
    bridge.register_core();
    auto updater = std::make_shared<updates::testing::FakeUpdater>();
    updater->on_check =
        [](const std::string&) -> updates::UpdaterResult<std::optional<updates::Release>> {
        return updates::testing::release_of("1.2.0", "notes");
    };
    std::atomic<int> before_exit{0};
    bridge.app->manage(std::make_shared<updates::Updates>(updates::UpdatesConfig{
        [&before_exit] { ++before_exit; }, updater, "https://updates.test", true, "production"}));
    bridge.register_others();

    const Answered checked = bridge.call("update_check", "{}");
    ASSERT_TRUE(checked.ok) << checked.json;
    EXPECT_EQ(updates::testing::FakeHost::field(checked.json, "state"), "ready");
    EXPECT_EQ(updates::testing::FakeHost::field(checked.json, "latest"), "1.2.0");
    EXPECT_EQ(shown(bridge.call("update_status", "{}")), "ok " + checked.json);

    {
        const service::exporter::Exports::Counted running(bridge.daemon->exports());
        EXPECT_EQ(shown(bridge.call("update_install", "{}")), failed(updates::export_running_text));
    }
    EXPECT_EQ(updater->installs, 0);

    const Answered installed = bridge.call("update_install", "{}");
    EXPECT_EQ(shown(installed), "ok null");
    EXPECT_TRUE(installed.thread.starts_with("nurvo-pool-")) << installed.thread;
    EXPECT_EQ(updater->installs, 1);
    EXPECT_EQ(before_exit, 1);
    EXPECT_EQ(nurvo::testing::read_file(bridge.data / "update-relaunch"), "show");
}

}  // namespace
}  // namespace nurvo::dispatch
