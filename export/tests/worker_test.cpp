/*
 * Exercises the export worker's pieces through small drivers. Progress and pause events are
 * collected into vectors by callbacks and compared as the JSON lines `write_event_json` produces.
 * The control loop reads from a scripted line source. The worker temporary is driven through
 * `OwnedTemporary`'s create, open, place, remove and end, and finally through a whole
 * `run_into_output` job whose run removes the temporary midway.
 */
#include "export/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "export/worker_output.h"

namespace nurvo::exporter {
namespace {

// Turns each event into its JSON text, so a test checks the exact text written, such as `1.0`
// rather than `1` and `null` for infinity.
std::vector<std::string> lines_of(const std::vector<ExportEvent>& events) {
    std::vector<std::string> lines;
    for (const ExportEvent& event : events) {
        lines.push_back(write_event_json(event));
    }
    return lines;
}

// Each value is compared with the last value reported, not the last one seen. In the throttle
// case, 0.0 is reported, 0.004 is not, and 0.011 is (0.011 is at least 0.01 above 0). 0.0149 is
// not (0.0039 above 0.011), while 0.0215 is (0.0105 above 0.011) and is written as 0.022. 1.0 is
// reported even when it is only 0.005 past 0.995, and again when repeated.
TEST(ProgressReporter, ReportsStepsOfAHundredthRoundedToThreeDecimals) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<std::string> lines;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"throttle",
         {0.0F, 0.004F, 0.011F, 0.0149F, 0.0215F},
         {R"({"progress":0.0})", R"({"progress":0.011})", R"({"progress":0.022})"}},
        {"the final 1.0 always", {0.995F, 1.0F}, {R"({"progress":0.995})", R"({"progress":1.0})"}},
        {"a second 1.0 too", {1.0F, 1.0F}, {R"({"progress":1.0})", R"({"progress":1.0})"}},
        {"NaN never", {nan, 0.5F, nan}, {R"({"progress":0.5})"}},
        {"infinity as null", {infinity}, {R"({"progress":null})"}},
        {"a lower value after a higher one waits",
         {0.5F, 0.1F, 0.505F, 0.511F},
         {R"({"progress":0.5})", R"({"progress":0.511})"}},
    };
    // A fresh reporter for each case, so one case's last reported value cannot hold back the next
    // case.
    for (const Case& c : cases) {
        std::vector<ExportEvent> events;
        ProgressReporter reporter([&](const ExportEvent& e) { events.push_back(e); });
        for (float value : c.values) {
            reporter(value);
        }
        EXPECT_EQ(lines_of(events), c.lines) << c.name;
    }
}

// Replays queued reads one per call, moving each out of the queue. Once the queue is empty it
// returns an empty optional, which the control loop treats as the end of input. The lambda
// captures `this`, so the `Input` must outlive the source it hands out.
struct Input {
    std::deque<Result<std::optional<std::string>>> reads;
    LineSource source() {
        return [this]() -> Result<std::optional<std::string>> {
            if (reads.empty()) {
                return std::optional<std::string>();
            }
            auto next = std::move(reads.front());
            reads.pop_front();
            return next;
        };
    }
};

TEST(ControlLoop, PauseAndResumeAfterTrimmingEachAnsweredByAPausedLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> out;
        // Entry i is the pause state after line i has been handled.
        std::vector<bool> states;  // after each line
    };
    // Trimming covers ASCII blanks, a carriage return and Unicode spaces (U+3000, U+00A0). Case,
    // extra words and the empty line are all ignored without any reply. A repeated word is
    // answered again even though the state does not change.
    const Case cases[] = {
        {"trimmed", {"  pause \r"}, {R"({"paused":true})"}, {true}},
        {"unicode white space", {"\u3000resume\u00a0"}, {R"({"paused":false})"}, {false}},
        {"exact words only",
         {"PAUSE", "pause now", "", "Resume"},
         {},
         {false, false, false, false}},
        {"repeats are answered",
         {"pause", "pause", "resume"},
         {R"({"paused":true})", R"({"paused":true})", R"({"paused":false})"},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        PauseState state;
        std::vector<ExportEvent> events;
        std::vector<bool> states;
        std::size_t next = 0;
        control_loop(
            [&]() -> Result<std::optional<std::string>> {
                // The state is sampled at the start of the following read, once the previous line
                // has been handled; the first call has no line before it, so nothing is recorded.
                if (next > 0) {
                    states.push_back(state.paused());
                }
                if (next == c.lines.size()) {
                    return std::optional<std::string>();
                }
                return c.lines[next++];
            },
            state, [&](const ExportEvent& e) { events.push_back(e); });
        EXPECT_EQ(lines_of(events), c.out) << c.name;
        EXPECT_EQ(states, c.states) << c.name;
        // Every case ends paused as false, including a case whose last word was `pause`.
        EXPECT_FALSE(state.paused()) << c.name << ": the end of the input clears the flag";
    }
}

TEST(ControlLoop, AReadErrorOrALineThatIsNotUtf8EndsTheLoopAndClearsTheFlag) {
    // One case ends the input with a failed read and the other with a line containing a byte that
    // is not valid UTF-8.
    for (Result<std::optional<std::string>> ending :
         {Result<std::optional<std::string>>(fail("read failed")),
          Result<std::optional<std::string>>(std::optional<std::string>("pa\xffuse"))}) {
        PauseState state;
        Input input;
        input.reads.emplace_back(std::optional<std::string>("pause"));
        input.reads.push_back(ending);
        input.reads.emplace_back(std::optional<std::string>("pause"));  // never read
        std::vector<ExportEvent> events;
        control_loop(input.source(), state, [&](const ExportEvent& e) { events.push_back(e); });
        EXPECT_EQ(lines_of(events), std::vector<std::string>{R"({"paused":true})"});
        EXPECT_FALSE(state.paused());
        // The third read is still queued, so the loop stopped at the failing read and never asked
        // for more.
        EXPECT_EQ(input.reads.size(), 1u);
    }
}

// The 30 s bound is far longer than the 50 ms before `set(false)`. Finishing under 10 s shows the
// wait returned on the change rather than on its timeout, with room left for a slow machine.
TEST(PauseState, AWaitStepEndsAtOnceWhenResumed) {
    PauseState state;
    state.set(true);
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.set(false);
    });
    const auto begun = std::chrono::steady_clock::now();
    state.wait_step(std::chrono::seconds(30));
    const auto waited = std::chrono::steady_clock::now() - begun;
    resume.join();
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_FALSE(state.paused());
}

// Names take the form `<name> (<label>).mp4`. Once that is taken, the number goes inside the
// parentheses starting at 2. Numbering is per label: `Discord` is still unnumbered while `trim`
// has reached 3.
TEST(OutputPath, TheFirstFreeNameNumberedFromTwo) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path first = output_path(folder.path(), "Game 2024", "trim");
    EXPECT_EQ(first, folder.path() / "Game 2024 (trim).mp4");
    std::ofstream(first).put('x');
    const std::filesystem::path second = output_path(folder.path(), "Game 2024", "trim");
    EXPECT_EQ(second, folder.path() / "Game 2024 (trim 2).mp4");
    std::ofstream(second).put('x');
    EXPECT_EQ(output_path(folder.path(), "Game 2024", "trim"),
              folder.path() / "Game 2024 (trim 3).mp4");
    EXPECT_EQ(output_path(folder.path(), "Game 2024", "Discord"),
              folder.path() / "Game 2024 (Discord).mp4");
}

// Index 0 appends `.<process>.partial` and index n appends `.<process>-<n+1>.partial` (index 1
// gives `-2`). Parsing accepts the whole 32-bit range. It rejects 0, overflow, a trailing `.mp4`,
// non-digits, a bare dash and an empty name before the number, and it ignores the index (`7-3`
// gives 7).
TEST(WorkerTemporary, ItsNameNeverEndsInMp4AndNamesItsWorker) {
    const std::filesystem::path output = std::filesystem::path("clips") / "big (trim).mp4.part";
    EXPECT_EQ(worker_temporary_name(output, 4242, 0),
              std::filesystem::path("clips") / "big (trim).mp4.part.4242.partial");
    EXPECT_EQ(worker_temporary_name(output, 4242, 1),
              std::filesystem::path("clips") / "big (trim).mp4.part.4242-2.partial");
    struct Case {
        const char* name;
        std::optional<std::uint32_t> process;
    };
    const Case cases[] = {
        {"big (trim).mp4.part.4242.partial", 4242},
        {"out.mp4.7-3.partial", 7},
        {"out.mp4.4294967295.partial", 4294967295u},
        {"out.mp4.4294967296.partial", std::nullopt},
        {"out.mp4.0.partial", std::nullopt},
        {"out.mp4.12.partial.mp4", std::nullopt},
        {"out.mp4.x1.partial", std::nullopt},
        {"out.mp4.1-.partial", std::nullopt},
        {".12.partial", std::nullopt},
        {"notes.partial", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worker_temporary_process(c.name), c.process) << c.name;
    }
}

// After `place` the object holds nothing, so `remove` leaves the placed output alone.
TEST(WorkerTemporary, PlacedOrRemovedOnceAndOnlyItsOwnWorkersAreSwept) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path output = folder / "out.mp4";
    const std::filesystem::path temporary = worker_temporary_name(output, 10, 0);
    OwnedTemporary owned;
    ASSERT_TRUE(owned.create(temporary));
    ASSERT_TRUE(owned.place(output));
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    owned.remove();  // placed: nothing is held any more
    EXPECT_TRUE(std::filesystem::exists(output));

    ASSERT_TRUE(owned.create(temporary));
    owned.remove();
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A name that exists is another's: refused, and never removed as the worker's own.
    std::ofstream(temporary).put('x');
    // `create` refuses an existing name with `already_exists` and does not take it over, so the
    // following `remove` leaves the other file in place.
    const Result<void> taken = owned.create(temporary);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, ErrorKind::already_exists);
    owned.remove();
    EXPECT_TRUE(std::filesystem::exists(temporary));
    std::filesystem::remove(temporary);

    for (const std::filesystem::path& made :
         {worker_temporary_name(output, 10, 0), worker_temporary_name(output, 10, 4),
          worker_temporary_name(output, 11, 0),
          worker_temporary_name(folder / "other.mp4", 10, 0)}) {
        std::ofstream(made).put('x');
    }
    // The listing covers every output and every process in the folder: both of process 10's names
    // for `out.mp4`, process 11's name, and the name made for `other.mp4`.
    EXPECT_EQ(find_worker_temporaries(folder.path()).size(), 4U);
    // Only process 10's names for `out.mp4` go, both index 0 and index 4.
    EXPECT_TRUE(remove_worker_temporaries(output, 10));
    std::vector<std::string> left;
    for (const FoundTemporary& found : find_worker_temporaries(folder.path())) {
        left.push_back(found.path.filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other.mp4.10.partial", "out.mp4.11.partial"}));
}

// A view over the string's own bytes with no copy; the text must outlive the span, which holds for
// the literals passed here.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The process may be ended (a signal, the parent gone) while the job runs: the ending thread
// removes the temporary and exits at once, so a writer that opened the file first keeps an
// unnamed file, and one that opens it afterwards must fail rather than make the name again.
TEST(WorkerTemporary, OpenedOnlyWhileHeldAndNeverMadeAgainOnceRemoved) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path output = folder / "out.mp4";
    const std::filesystem::path temporary = worker_temporary_name(output, 10, 0);

    OwnedTemporary opened_first;
    ASSERT_TRUE(opened_first.create(temporary));
    Result<::nurvo::os::OutputFile> file = opened_first.open(temporary);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all(bytes_of("before")));
    opened_first.remove();
    // Writing and closing still succeed after the removal, because the handle was opened while the
    // name was held.
    EXPECT_TRUE(file->write_all(bytes_of(" and after the removal")));
    EXPECT_TRUE(file->close());
    // Gone at once on Linux; on Windows a removed file keeps its name until its last handle
    // closes (the worker's at its exit).
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});

    struct Case {
        const char* what;
        std::function<void(OwnedTemporary&)> before;
        std::filesystem::path asked;
    };
    // `open` is refused once the temporary has been removed, ended or placed, and for any path
    // other than the one created. Each refusal must not create the file it was asked for.
    const Case refused[] = {
        {"removed", [&](OwnedTemporary& owned) { owned.remove(); }, temporary},
        {"ended", [&](OwnedTemporary& owned) { owned.end(); }, temporary},
        {"put in place", [&](OwnedTemporary& owned) { ASSERT_TRUE(owned.place(output)); },
         temporary},
        {"another name", [](OwnedTemporary&) {}, folder / "other.partial"},
    };
    for (const Case& c : refused) {
        OwnedTemporary owned;
        ASSERT_TRUE(owned.create(temporary)) << c.what;
        c.before(owned);
        Result<::nurvo::os::OutputFile> late = owned.open(c.asked);
        EXPECT_FALSE(late) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.asked)) << c.what << ": the open made the name";
        EXPECT_EQ(owned.ended(), std::string_view(c.what) == "ended") << c.what;
        // Cleans up so the next case's `create` finds an empty folder; the output only exists in
        // the `put in place` case.
        owned.remove();
        std::filesystem::remove(output);
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{}) << c.what;
    }
    OwnedTemporary never_created;
    // An object that never created anything opens nothing.
    EXPECT_FALSE(never_created.open(temporary));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The same through a whole job: the removal lands while the job runs, before or after its writer
// opens the output, and either way the job fails and nothing is left beside the output.
TEST(WorkerTemporary, AJobWhoseTemporaryIsRemovedWhileItRunsFailsAndLeavesNothing) {
    // Covers both orders: the removal happens just before the run opens its output, or just after.
    for (const bool opened_before_removal : {true, false}) {
        nurvo::testing::TempDir folder;
        nurvo::testing::write_file(folder / "in.mp4", "a clip");
        const Job job{(folder / "in.mp4").string(),
                      (folder / "out.mp4").string(),
                      0,
                      std::nullopt,
                      ExportMode::compact,
                      std::nullopt};
        OwnedTemporary owned;
        // The run opens the job's output only through the opener it is given, writes, closes and
        // reports success. The test therefore relies on `run_into_output`, not on this run, to
        // turn the removal into a failure.
        const CompactRun ended_midway = [&](const Job& running, const ProgressCallback&,
                                            const PauseState&,
                                            const OutputOpener& open_output) -> Result<Outcome> {
            const std::filesystem::path path = ::nurvo::os::path_from_utf8(running.output);
            if (!opened_before_removal) {
                owned.remove();
            }
            Result<::nurvo::os::OutputFile> file = open_output(path);
            if (opened_before_removal) {
                owned.remove();
            }
            if (!file) {
                return fail(std::move(file.error()));
            }
            if (auto written = file->write_all(bytes_of("encoded")); !written) {
                return fail(std::move(written.error()));
            }
            if (auto closed = file->close(); !closed) {
                return fail(std::move(closed.error()));
            }
            return Outcome{7, 0, true, std::nullopt};
        };
        PauseState pause;
        Result<Outcome> outcome = run_into_output(
            job, [](float) {}, pause, ended_midway, owned);
        // The job fails in both orders. Only the input is left, with no output and no temporary.
        EXPECT_FALSE(outcome) << "opened before the removal: " << opened_before_removal;
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"in.mp4"})
            << "opened before the removal: " << opened_before_removal;
    }
}

}  // namespace
}  // namespace nurvo::exporter
