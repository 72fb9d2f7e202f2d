// The worker run with the scripted fake worker: its lines, pausing while games run, cancelling,
// concurrent exports and shutdown; and the export in the service's own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/os/file_info.h"
#include "core/testing/captured_log.h"
#include "export/event.h"
#include "service/export/tests/export_test_support.h"
#include "service/export/worker_run.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace nurvo::service::exporter {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::CapturedLog;
namespace fs = std::filesystem;
using testing::ExportBench;
using testing::files_under;
using testing::ProgressLog;
using testing::request;
using Clock = std::chrono::steady_clock;
using nurvo::testing::write_file;

// Gives the failure's message, or the marker "(no error)" on success, so that a comparison with an
// expected error still prints something readable when the export unexpectedly succeeded.
std::string error_of(const Result<ExportOutput>& result) {
    return result ? std::string("(no error)") : result.error().message;
}

// Waits up to 10 s for `condition`.
bool eventually(const std::function<bool()>& condition) {
    // The deadline is taken once from the steady clock, so the wait is bounded in real time
    // however long each check of the condition takes.
    const auto deadline = Clock::now() + 10s;
    while (!condition()) {
        // The condition is checked before the deadline, so a condition that turns true just at the
        // deadline still counts as met.
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool job_running(Daemon& daemon, const std::string& job) {
    // A job counts as running here only once the exports hold a worker id for it, which is what
    // the tests wait for before cancelling or starting a rival export.
    return daemon.exports().worker_id(job).has_value();
}

void detect_a_game(Daemon& daemon) {
    // Makes the daemon's games report one detected game, which is what the pausing tests need;
    // remembering std::nullopt later clears it.
    records::DetectedGame game;
    game.name = "Game";
    game.exe = "game.exe";
    daemon.games().remember(game, 0);
}

struct FakeWorkerBench : ExportBench {
    // Each test using this bench sets its own script before it runs an export of the clip X.mp4.
    FakeWorkerBench() : ExportBench(testing::fake_worker()) { add_clip("X.mp4"); }
};

// The script mixes progress, pause and resume, junk, an early error and a final done: pause shows
// as -1, resume repeats the last progress, and the done after the error decides the answer.
TEST(ExportWorkerRun, LinesBecomeProgressCallsAndTheLastResultWins) {
    FakeWorkerBench bench;
    bench.script(
        "out {\"progress\":0.25}\n"
        "out this is not an event\n"
        "out {\"paused\":true}\n"
        "out {\"progress\":0.5}\n"
        "out {\"paused\":false}\n"
        "out {\"error\":\"an early error\"}\n"
        "out {\"done\":{\"bytes\":10,\"duration_ms\":1500,\"reencoded\":true,\"detail\":\"d\"}}\n");
    // Taken fresh just before the run, so only this export's records are searched.
    CapturedLog& log = CapturedLog::fresh();
    ProgressLog progress;
    auto exported = bench.run("j", request("X.mp4", 0, 1000), progress.callback());
    ASSERT_TRUE(exported) << exported.error().message;
    // 0.25 from the first line, -1 for the pause, 0.5 from the progress line, then 0.5 again as
    // the resume repeats the latest progress; the junk line adds nothing.
    EXPECT_EQ(progress.values(), (std::vector<float>{0.25F, -1.0F, 0.5F, 0.5F}));
    EXPECT_EQ(exported->outcome.bytes, 10U);
    EXPECT_EQ(exported->outcome.duration_ms, 1500U);
    EXPECT_TRUE(exported->outcome.reencoded);
    EXPECT_EQ(exported->outcome.detail, "d");
    bool junk_logged = false;
    for (const auto& record : log.records()) {
        // A line that is no event is not an error: it is only logged at debug level with the
        // worker prefix.
        junk_logged |= record.level == log::Level::debug &&
                       record.message == "export worker: this is not an event";
    }
    EXPECT_TRUE(junk_logged);
    const auto lines = service::testing::service_lines(log);
    // The done line's numbers as logged: 10 bytes show as 0 KB, 1500 ms as 1.5 s, and the detail
    // follows "re-encoded".
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "davive::export INFO export j: done, 0 KB, 1.5 s, re-encoded d"),
              lines.end());
}

// JSON string content: backslashes and quotes escaped (the paths hold no control characters).
std::string json_escaped(const std::string& text) {
    // Escapes only what the expected job line needs, so it can be compared with the line the
    // worker received.
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The fake worker writes back its first two arguments and their count as plain lines, which the
// service logs at debug; with no final line the run then fails, and only the log is checked.
TEST(ExportWorkerRun, TheWorkerGetsExportAndTheJobLineUnchanged) {
    FakeWorkerBench bench;
    // An id with an apostrophe, ampersand, percent sign, caret and a non-ASCII letter, which must
    // reach the worker unchanged.
    const std::string id = "Zoë's clip & 100% ^up.mp4";
    const fs::path source = bench.add_clip(id);
    bench.script("argument 0\nargument 1\ncount\n");
    CapturedLog& log = CapturedLog::fresh();
    ExportRequest compact =
        request(id, 250, std::nullopt, ExportTarget::library, ExportMode::compact);
    // The failure is expected here: the script writes no done line.
    EXPECT_EQ(error_of(bench.run("j", compact)), "the export worker stopped unexpectedly");
    // A library export's temporary lies in the clips folder: the stem, " (trim).mp4", then
    // ".part".
    const std::string temporary =
        os::path_to_utf8(bench.clips / os::path_from_utf8("Zoë's clip & 100% ^up (trim).mp4.part"));
    // The exact job line: start 250, end null because the request has no end, mode "compact", and
    // no byte limit; doubled braces are literal braces for fmt.
    const std::string job = fmt::format(
        R"({{"input":"{}","output":"{}","start_ms":250,"end_ms":null,"mode":"compact","max_bytes":null}})",
        json_escaped(os::path_to_utf8(source)), json_escaped(temporary));
    std::vector<std::string> skipped;
    for (const auto& record : log.records()) {
        // Only debug records from the export target hold the worker's echoed lines.
        if (record.level == log::Level::debug && record.target == "davive::export") {
            skipped.push_back(record.message);
        }
    }
    EXPECT_EQ(skipped, (std::vector<std::string>{"export worker: export", "export worker: " + job,
                                                 "export worker: 2"}));
}

// The done here is the positional array form; the error line after it replaces it as the answer.
TEST(ExportWorkerRun, AnErrorAfterDoneIsTheAnswer) {
    FakeWorkerBench bench;
    bench.script(
        "out {\"done\":[1,2,false,null]}\n"
        "out {\"error\":\"it failed late\"}\n");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 1000))), "it failed late");
    // A failed export leaves neither its output nor its temporary in the clips folder.
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
}

TEST(ExportWorkerRun, AWorkerThatEndsWithoutAFinalLineStoppedUnexpectedly) {
    FakeWorkerBench bench;
    // The worker reports progress, then exits with status 3 without a done or error line.
    bench.script("out {\"progress\":0.5}\nexit 3\n");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 1000))),
              "the export worker stopped unexpectedly");
    // Even this failure removes the temporary and lowers the running count to zero.
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
}

TEST(ExportWorkerRun, ALineThatIsNotUtf8EndsTheReading) {
    FakeWorkerBench bench;
    // {"progress":0.5}, then a line holding a stray 0xff, then a done line that is not read.
    bench.script(
        "out {\"progress\":0.5}\n"
        "raw 7b22ff227d0a\n"
        "out {\"done\":[1,2,false,null]}\n");
    ProgressLog progress;
    // Reading stops at the bad line, so the done line after it is never seen and the export fails
    // as if the worker had stopped.
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 1000), progress.callback())),
              "the export worker stopped unexpectedly");
    // Only the progress from before the bad line was reported.
    EXPECT_EQ(progress.values(), std::vector<float>{0.5F});
}

// Calls the output reader directly with a reader function instead of a process, to control exactly
// how the bytes arrive.
TEST(ExportWorkerOutput, LinesAcrossReadsWithCrLfAndShortOutcomeArrays) {
    // Fed in pieces of 5 bytes, CR LF endings, a last line without its line feed.
    const std::string output =
        "{\"progress\":0.125}\r\n"
        "{\"done\":[1,2,false]}\r\n"
        "\r\n"
        "{\"done\":[7,8,true,\"x\"]}";
    std::size_t at = 0;
    std::vector<float> values;
    const WorkerResult result = read_worker_output(
        [&](std::span<char> buffer) -> Result<std::size_t> {
            // At most 5 bytes a call, so each line is split over several reads; once all is given,
            // n is 0, which ends the input.
            const std::size_t n = std::min<std::size_t>({5, buffer.size(), output.size() - at});
            std::copy_n(output.data() + at, n, buffer.data());
            at += n;
            return n;
        },
        [&](float value) { values.push_back(value); });
    // The three-element done is skipped rather than ending the reading, the empty CR LF line adds
    // nothing, and the last line counts without its line feed.
    EXPECT_EQ(values, std::vector<float>{0.125F});
    ASSERT_TRUE(std::holds_alternative<Outcome>(result));
    EXPECT_EQ(std::get<Outcome>(result).bytes, 7U);
    EXPECT_EQ(std::get<Outcome>(result).detail, "x");
    // The skipped short array, read alone.
    auto short_array = ::nurvo::exporter::parse_event("{\"done\":[1,2,false]}");
    ASSERT_FALSE(short_array);
    EXPECT_NE(short_array.error().message.find("expected struct Outcome with 4 elements"),
              std::string::npos)
        << short_array.error().message;
}

TEST(ExportWorkerRun, AnEditorExportPausesWhileAGameIsDetectedAndResumesAfter) {
    FakeWorkerBench bench;
    // The worker reports 0.25, then keeps going for 2.5 s, long enough to see the pause and the
    // resume before its done line.
    bench.script(
        "out {\"progress\":0.25}\n"
        "control\n"
        "sleep 2500\n"
        "out {\"done\":[1,2,false,null]}\n");
    // The game is detected before the export starts, so an editor export should pause right away.
    detect_a_game(*bench.daemon);
    CapturedLog& log = CapturedLog::fresh();
    ProgressLog progress;
    ExportRequest editor = request("X.mp4", 0, 1000);
    editor.source = ExportSource::editor;
    auto running =
        std::async(std::launch::async, [&] { return bench.run("j", editor, progress.callback()); });
    // Waits for the first progress and the pause marker -1 before clearing the game.
    ASSERT_TRUE(eventually([&] { return progress.values().size() >= 2; }));
    EXPECT_EQ(progress.values(), (std::vector<float>{0.25F, -1.0F}));
    // Clearing the detected game should resume the export.
    bench.daemon->games().remember(std::nullopt, 0);
    const auto gone = Clock::now();
    ASSERT_TRUE(eventually([&] { return progress.values().size() >= 3; }));
    EXPECT_LT(Clock::now() - gone, 900ms);  // within one poll, and the worker's answer
    auto exported = running.get();
    ASSERT_TRUE(exported) << exported.error().message;
    // The resume is reported by repeating the last progress, 0.25.
    EXPECT_EQ(progress.values(), (std::vector<float>{0.25F, -1.0F, 0.25F}));
    const auto lines = service::testing::service_lines(log);
    // One pause and one resume are logged, not one for each poll.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "davive::export INFO export j: pause"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "davive::export INFO export j: resume"), 1);
}

TEST(ExportWorkerRun, WithExportsWhileGamingOnAnEditorExportIsNeverPaused) {
    FakeWorkerBench bench;
    // The worker gets control but reports no progress, so any value seen would be a pause or a
    // resume.
    bench.script("control\nsleep 1200\nout {\"done\":[1,2,false,null]}\n");
    // With exports allowed while gaming, the detected game must not pause the editor export.
    bench.daemon->settings_in_force().with(
        [&](auto& settings) { settings.storage.export_while_gaming = true; });
    detect_a_game(*bench.daemon);
    ProgressLog progress;
    ExportRequest editor = request("X.mp4", 0, 1000);
    editor.source = ExportSource::editor;
    auto exported = bench.run("j", editor, progress.callback());
    ASSERT_TRUE(exported) << exported.error().message;
    // No value at all: neither a pause marker nor a resume repeat was reported.
    EXPECT_TRUE(progress.values().empty());
}

TEST(ExportWorkerRun, ALibraryExportsWorkerReadsTheEndOfItsInputAtOnce) {
    FakeWorkerBench bench;
    // The worker reports whether its input ended within 2 s of its start (progress 1) or not
    // (an error): timed by the worker, so a slow process start on a busy machine counts in
    // neither.
    bench.script("wait-eof 2000\nout {\"done\":[1,2,false,null]}\n");
    // A game is detected, yet this export is not from the editor: its worker still sees its input
    // end at once.
    detect_a_game(*bench.daemon);
    ProgressLog progress;
    auto exported = bench.run("j", request("X.mp4", 0, 1000), progress.callback());
    ASSERT_TRUE(exported) << exported.error().message;
    // The single 1.0 is the worker's report that its input ended within the 2 s.
    EXPECT_EQ(progress.values(), std::vector<float>{1.0F});
}

TEST(ExportCancel, ARunningExportAnswersCancelledAndItsWorkerIsGone) {
    FakeWorkerBench bench;
    // The worker reports once, then sleeps for a minute, so only a cancel can end it quickly.
    bench.script("out {\"progress\":0.1}\nsleep 60000\n");
    CapturedLog& log = CapturedLog::fresh();
    ProgressLog progress;
    auto running = std::async(std::launch::async, [&] {
        return bench.run("j", request("X.mp4", 0, 1000), progress.callback());
    });
    ASSERT_TRUE(eventually([&] { return !progress.values().empty(); }));
    // Taken before the cancel, since the exports hold no worker id once the job has ended.
    const std::uint32_t pid = bench.daemon->exports().worker_id("j").value();
    bench.daemon->exports().cancel("j");
    EXPECT_EQ(error_of(running.get()), "cancelled");
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
    // The cancelled export leaves no held state behind, and its temporary is gone from the clips
    // folder.
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
#ifndef _WIN32
    // Signal 0 only tests whether the process exists; a zombie would still pass, so failure shows
    // it was reaped.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // reaped, not a zombie
#else
    (void)pid;
#endif
    const auto lines = service::testing::service_lines(log);
    // The cancel is logged exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "davive::export INFO export j: cancelled"), 1);

    // An unknown id (and this one, now finished) does nothing.
    bench.daemon->exports().cancel("unknown");
    // Cancelling an unknown job or one already finished must change nothing and log nothing.
    bench.daemon->exports().cancel("j");
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
    // No log line was added by either cancel.
    EXPECT_EQ(service::testing::service_lines(log).size(), lines.size());
}

TEST(ExportCancel, ManyExportsCancelledAtRandomMomentsLeaveNothingBehind) {
    FakeWorkerBench bench;
    // Each export lasts about 150 ms, while each cancel comes after 0 to 249 ms, so some exports
    // finish before their cancel and others are cut off.
    bench.script("out {\"progress\":0.1}\nsleep 150\nout {\"done\":[1,2,false,null]}\n");
    constexpr int threads = 10;
#ifdef _WIN32
    // Fewer exports per thread on Windows, where each process start is slow.
    constexpr int per_thread = 6;  // process starts under Wine take a tenth of a second each
#else
    constexpr int per_thread = 20;
#endif
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Seeded with the thread's index, so each thread's delays repeat from run to run.
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < per_thread; ++i) {
                // A distinct id for each export, since a second export with a running id is
                // refused.
                const std::string job = fmt::format("job-{}-{}", t, i);
                auto running = std::async(
                    std::launch::async, [&] { return bench.run(job, request("X.mp4", 0, 1000)); });
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
                bench.daemon->exports().cancel(job);
                auto result = running.get();
                // A success is also right: the export may end before its cancel arrives.
                if (!result && result.error().message != "cancelled") {
                    ++wrong;
                }
                ++answered;
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(answered.load(), threads * per_thread);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
    // Only the clip and the finished exports' files: no temporary.
    for (const std::string& name : files_under(bench.clips)) {
        // Finished exports keep their outputs, so only leftover temporaries are errors.
        EXPECT_FALSE(name.ends_with(".part")) << name;
    }
}

TEST(ExportConcurrency, ARunningJobIdAndASecondReplaceOfOneClipAreRefused) {
    FakeWorkerBench bench;
    // The worker sleeps a minute, so the replace stays running while the rival requests arrive.
    bench.script("sleep 60000\n");
    auto running = std::async(std::launch::async, [&] {
        return bench.run("j", request("X.mp4", 100, 900, ExportTarget::replace));
    });
    ASSERT_TRUE(eventually([&] { return job_running(*bench.daemon, "j"); }));
    // The same job id is refused while running, whatever the request.
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 500))),
              "an export with this id is already running");
    // A second replace of the same clip is refused even with a new job id.
    EXPECT_EQ(error_of(bench.run("k", request("X.mp4", 200, 800, ExportTarget::replace))),
              "this clip is already being exported");
    // A replace export's temporary is named from the stem with ".trim.part".
    EXPECT_TRUE(fs::exists(bench.clips / "X.trim.part"));  // the running export's temporary
    // The refused requests never counted as running.
    EXPECT_EQ(bench.daemon->exports().running(), 1U);
    bench.daemon->exports().cancel("j");
    EXPECT_EQ(error_of(running.get()), "cancelled");
    // After the cancel nothing is left but the clip itself.
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
}

TEST(ExportConcurrency, TheExportThatEndsFirstAnswersAtOnce) {
    FakeWorkerBench bench;
    // The first worker ends after 300 ms with a done line.
    bench.script("sleep 300\nout {\"done\":[1,2,false,null]}\n");
    const auto begun = Clock::now();
    auto first =
        std::async(std::launch::async, [&] { return bench.run("a", request("X.mp4", 0, 500)); });
    ASSERT_TRUE(eventually([&] { return job_running(*bench.daemon, "a"); }));
    // The second worker starts while the first runs and lasts far longer.
    bench.script("sleep 60000\n");
    auto second =
        std::async(std::launch::async, [&] { return bench.run("b", request("X.mp4", 0, 500)); });
    ASSERT_TRUE(eventually([&] { return job_running(*bench.daemon, "b"); }));
    auto first_result = first.get();
    ASSERT_TRUE(first_result) << first_result.error().message;
    // Far under the second worker's minute: the first answer did not wait for the second export.
    EXPECT_LT(Clock::now() - begun, 5s);
    // The library export's id is the stem with " (trim)" added.
    EXPECT_EQ(first_result->id, "X (trim).mp4");
    bench.daemon->exports().cancel("b");
    EXPECT_EQ(error_of(second.get()), "cancelled");
}

// Exports to the library and to a file outside the clips folder: when the shutdown returns
// (and the process may end), each has answered and nothing of it is left, records included.
TEST(ExportShutdown, ShutdownReturnsOnlyOnceTheExportsHaveRemovedTheirFiles) {
    FakeWorkerBench bench;
    // A folder outside the clips folder holding a file of the user's, which the shutdown must
    // leave alone.
    const fs::path elsewhere = bench.data / "Elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "mine.mp4", "the user's");
    bench.script("out {\"progress\":0.1}\nsleep 60000\n");
    ExportRequest to_file = request("X.mp4", 0, 500, ExportTarget::file);
    // The file target writes to the path the request names.
    to_file.dest = os::path_to_utf8(elsewhere / "out.mp4");
    auto library =
        std::async(std::launch::async, [&] { return bench.run("a", request("X.mp4", 0, 500)); });
    auto file = std::async(std::launch::async, [&] { return bench.run("b", to_file); });
    ASSERT_TRUE(eventually(
        [&] { return job_running(*bench.daemon, "a") && job_running(*bench.daemon, "b"); }));
    // The file export's temporary sits beside its destination, named after it with ".part".
    EXPECT_EQ(files_under(elsewhere), (std::vector<std::string>{"mine.mp4", "out.mp4.part"}));
    // The file export's reservation is recorded, with the time it was made.
    const auto records = find_outside_records(bench.records);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].reservation, elsewhere / "out.mp4.part");
    // The record keeps the reservation's path and, as its time, the temporary's modification time.
    EXPECT_EQ(records[0].reserved_ms, os::metadata(elsewhere / "out.mp4.part")->modified_ms);
    // Taken fresh only now, so the log lines counted below come from the shutdown.
    CapturedLog& log = CapturedLog::fresh();

    DaemonHandle handle(std::nullopt, bench.daemon);
    // Asks the daemon to stop while both exports run; the checks below depend on it returning only
    // after their files are removed.
    handle.shutdown();
    // Each export lowers its count before its thread hands the answer over: the answers come
    // soon after, the files are gone already.
    EXPECT_EQ(library.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(file.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
    EXPECT_EQ(files_under(elsewhere), std::vector<std::string>{"mine.mp4"});
    // The outside record is removed along with the file export's temporary.
    EXPECT_TRUE(find_outside_records(bench.records).empty());
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
    // A shutdown ends running exports as cancelled.
    EXPECT_EQ(error_of(library.get()), "cancelled");
    EXPECT_EQ(error_of(file.get()), "cancelled");
    const auto lines = service::testing::service_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "davive::export INFO export a: cancelled"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "davive::export INFO export b: cancelled"), 1);

    // Once stopping, a new export answers at once and makes nothing.
    EXPECT_EQ(error_of(bench.run("c", request("X.mp4", 0, 500))), "cancelled");
    EXPECT_EQ(error_of(bench.run("d", to_file)), "cancelled");
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
    EXPECT_EQ(files_under(elsewhere), std::vector<std::string>{"mine.mp4"});
}

#ifndef _WIN32
// A worker that does not end when asked is ended outright after the grace, on the service's
// clock; its export still removes what it made. (Windows ends workers outright at once.)
TEST(ExportShutdown, AWorkerThatGoesOnWhenAskedIsEndedOutrightAfterTheGrace) {
    // A manual clock: the service's time moves only when the test advances it, so the grace can be
    // passed without waiting a real second.
    auto clock = std::make_shared<ManualClock>();
    ExportBench bench(testing::fake_worker(), clock);
    bench.add_clip("X.mp4");
    bench.script("on-term {\"progress\":0.5}\nout {\"progress\":0.1}\nsleep 60000\n");
    ProgressLog progress;
    auto running = std::async(std::launch::async, [&] {
        return bench.run("j", request("X.mp4", 0, 500), progress.callback());
    });
    // Waits for the first progress, so the worker is running before the shutdown asks it to end.
    ASSERT_TRUE(eventually([&] { return !progress.values().empty(); }));
    auto stopping = std::async(std::launch::async, [&] {
        DaemonHandle handle(std::nullopt, bench.daemon);
        handle.shutdown();
    });
    // The worker heard the request and answered instead of ending: the export still runs.
    ASSERT_TRUE(eventually([&] { return progress.values().size() >= 2; }));
    // 0.1 from the worker's normal line, then 0.5, its answer to being asked to end.
    EXPECT_EQ(progress.values(), (std::vector<float>{0.1F, 0.5F}));
    EXPECT_EQ(bench.daemon->exports().running(), 1U);
    // The shutdown is still waiting for the worker.
    EXPECT_NE(stopping.wait_for(0s), std::future_status::ready);
    // A second later on the service's clock, it is ended outright.
    ASSERT_TRUE(eventually([&] { return clock->sleepers() > 0; }));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] {
        // Small further steps, in case the wait sleeps again before it notices the worker is gone.
        clock->advance(std::chrono::milliseconds(10));
        return stopping.wait_for(0s) == std::future_status::ready;
    }));
    // The service's clock stayed well below the grace plus the shutdown's bound.
    EXPECT_LT(clock->now_us(), 1'000'000U + 5'000'000U);  // well within the bound
    EXPECT_EQ(error_of(running.get()), "cancelled");
    EXPECT_EQ(files_under(bench.clips), std::vector<std::string>{"X.mp4"});
    // Lets any thread still waiting on the service's clock go on without the test advancing it.
    clock->run_freely();
}
#endif

// An export in this process cannot be ended: the shutdown waits for it only up to its bound
// (5 s on the service's clock), then lets the process end; that export's files are then the
// next start's to remove.
TEST(ExportShutdown, TheWaitEndsAtItsBoundWhenAnExportCannotBeEnded) {
    auto clock = std::make_shared<ManualClock>();
    ExportBench bench(testing::fake_worker(), clock);
    bench.add_clip("X.mp4");
    // Runs the export in the service's own process; an empty value still counts as set.
    testing::set_variable("NURVO_EXPORT_INPROC", "");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inside{false};
    auto running = std::async(std::launch::async, [&] {
        // The progress callback marks that the export has started, then blocks until released, so
        // this export cannot end during the shutdown.
        return bench.run("j", request("X.mp4", 500, 1500), [&](float) {
            inside.store(true);
            released.wait();
        });
    });
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    CapturedLog& log = CapturedLog::fresh();
    const std::uint64_t begun_us = clock->now_us();
    // Counts the clock's sleeps before the shutdown, to detect each new sleep of its wait.
    std::uint64_t sleeps_seen = clock->sleeps_begun();
    // As the program does it: the handle shut down, then destroyed.
    auto stopping = std::async(std::launch::async, [&] {
        DaemonHandle handle(std::nullopt, bench.daemon);
        handle.shutdown();
    });
    // The service's clock moves one poll (10 ms) for each sleep of the shutdown's wait.
    constexpr std::chrono::milliseconds poll{10};
    const auto deadline = Clock::now() + 60s;
    while (stopping.wait_for(0s) != std::future_status::ready) {
        if (Clock::now() > deadline) {
            // Lets the threads end, so that the test fails rather than hangs.
            clock->run_freely();
            release.set_value();
            testing::set_variable("NURVO_EXPORT_INPROC", std::nullopt);
            FAIL() << "the shutdown does not return";
        }
        // Moves time one poll only when a new sleep has begun and is still waiting, so the
        // service's clock tracks the wait's polls and not the test's loop.
        if (clock->sleepers() > 0 && clock->sleeps_begun() > sleeps_seen) {
            sleeps_seen = clock->sleeps_begun();
            clock->advance(poll);
        } else {
            std::this_thread::sleep_for(50us);
        }
    }
    const std::uint64_t waited_us = clock->now_us() - begun_us;
    // At least the full 5 s bound passed on the service's clock, and at most one poll more.
    EXPECT_GE(waited_us, 5'000'000U);
    EXPECT_LE(waited_us, 5'000'000U + 10'000U);  // one wait, not one for each shutdown call
    // The export still counts as running, since nothing could end it.
    EXPECT_EQ(bench.daemon->exports().running(), 1U);
    const auto lines = service::testing::service_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "davive::export WARN 1 export(s) still running at shutdown; the next "
                         "start removes what they leave"),
              1);
    // Unblocks the export, frees the clock and waits for the export, so its thread ends before the
    // bench is destroyed.
    release.set_value();
    clock->run_freely();
    running.wait();
    // Removed, so later tests run their exports in the worker again.
    testing::set_variable("NURVO_EXPORT_INPROC", std::nullopt);
}

TEST(ExportInProcess, WithTheVariableSetEvenEmptyTheExportRunsHereUnpausedAndUncancelled) {
    // The fake worker would fail every export: none is started.
    FakeWorkerBench bench;
    // Every worker fails with this script, so a success shows no worker was started.
    bench.script("out {\"error\":\"the worker ran\"}\n");
    testing::set_variable("NURVO_EXPORT_INPROC", "");
    // A game is detected and the request comes from the editor, yet this export must not pause.
    detect_a_game(*bench.daemon);
    CapturedLog& log = CapturedLog::fresh();
    ExportRequest editor = request("X.mp4", 500, 1500);
    editor.source = ExportSource::editor;
    std::vector<float> values;
    auto exported = bench.run("j", editor, [&](float value) {
        values.push_back(value);
        // Cancels the job from inside its own progress callback, which must have no effect on an
        // export running in this process.
        bench.daemon->exports().cancel("j");  // has nothing to end
    });
    // Removed before the assertions, so an assertion that fails cannot leave it set for later
    // tests.
    testing::set_variable("NURVO_EXPORT_INPROC", std::nullopt);
    ASSERT_TRUE(exported) << exported.error().message;
    EXPECT_EQ(exported->id, "X (trim).mp4");
    EXPECT_FALSE(values.empty());
    // The export reports its end with 1.0 as its last progress.
    EXPECT_EQ(values.back(), 1.0F);
    for (const std::string& line : service::testing::service_lines(log)) {
        // Neither a pause nor a cancel was logged.
        EXPECT_EQ(line.find(": pause"), std::string::npos) << line;
        EXPECT_EQ(line.find(": cancelled"), std::string::npos) << line;
    }
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
}

}  // namespace
}  // namespace nurvo::service::exporter
