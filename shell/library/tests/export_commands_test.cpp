// Exports from the page: the suggested file name, the progress events, and the export command
// over the service's export control with the scripted fake worker and a fake save dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/os/file.h"
#include "service/export/tests/export_test_support.h"
#include "shell/library/export_commands.h"

namespace nurvo::library_commands {
namespace {

namespace fs = std::filesystem;
using service::exporter::ExportRequest;
using service::exporter::ExportTarget;

// The events of an export, in order.
struct Events {
    // Both the emit callback and taken lock this mutex, so payloads pushed from the thread that
    // runs an export are never read half-written.
    std::mutex mutex;
    std::vector<std::string> payloads;

    // The callback captures this, so the Events must outlive every export it is handed to. It also
    // fails the test for any event name other than "export-progress".
    Emit emit() {
        return [this](std::string_view event, std::string payload) {
            EXPECT_EQ(event, "export-progress");
            const std::lock_guard lock(mutex);
            payloads.push_back(std::move(payload));
        };
    }
    // Returns a copy taken under the lock, so a caller can compare it while the export may still
    // be pushing.
    std::vector<std::string> taken() {
        const std::lock_guard lock(mutex);
        return payloads;
    }
};

TEST(ExportName, Suggestions) {
    struct Case {
        const char* id;
        std::optional<std::string> dest;
        const char* expected;
    };
    // The id is the suggestion when there is no dest. The ".mp4" ending is matched
    // case-sensitively, so "Round 3.MP4" gains another ".mp4". Trailing dots are dropped, and both
    // Windows and POSIX folder parts are cut off. Each reserved or control character becomes '-':
    // "\ttab", DEL, U+0085 and \x01 give "-tab--end-". Unicode spaces at the ends are trimmed. A
    // name left empty, all dots, or only ".mp4" falls back to "Nurvo clip.mp4".
    const Case cases[] = {
        {"Round 3.mp4", std::nullopt, "Round 3.mp4"},
        {"Round 3.MP4", std::nullopt, "Round 3.MP4.mp4"},
        {"x.mp4", "a.MP4.", "a.MP4.mp4"},
        {"x.mp4", R"(C:\Users\me\Videos\best.mp4)", "best.mp4"},
        {"x.mp4", "/home/me/best one", "best one.mp4"},
        {"x.mp4", "what: now?", "what- now-.mp4"},
        {"x.mp4", R"(a<b>c"d|e*f)", "a-b-c-d-e-f.mp4"},
        {"x.mp4", " . . ", "Nurvo clip.mp4"},
        {"x.mp4", "...", "Nurvo clip.mp4"},
        {"x.mp4", ".mp4", "Nurvo clip.mp4"},
        {"x.mp4",
         "\ttab\x7f\xc2\x85"
         "end\x01",
         "-tab--end-.mp4"},
        {"x.mp4", "\xe2\x80\x83spaced\xe3\x80\x80", "spaced.mp4"},
        {"x.mp4", "", "Nurvo clip.mp4"},
    };
    // Only id and dest are set; every other request field keeps its default.
    for (const Case& c : cases) {
        ExportRequest request;
        request.id = c.id;
        request.dest = c.dest;
        EXPECT_EQ(suggested_export_name(request), c.expected) << c.id << " " << c.dest.value_or("");
    }
}

// Feeds the values one by one, on this thread, through the progress callback for job "j" and
// returns every payload it emitted.
std::vector<std::string> events_of(const std::vector<float>& values) {
    Events events;
    const service::exporter::ProgressCallback callback =
        export_progress_callback("j", events.emit());
    for (const float value : values) {
        callback(value);
    }
    return events.taken();
}

TEST(ExportProgress, Throttling) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<std::string> expected;
    };
    // The payload's p is the float widened to double, hence 0.012000000104308128 for 0.012F. Trace
    // of the first case: 0.0 is sent, 0.004 rises under 0.01 and is held, 0.012 is sent, 0.019 is
    // held, then 0.5 and 1.0 are sent. A negative value is a pause, reported with the last
    // progress sent (0.0 if none) and "paused":true. NaN and infinity are sent as null without
    // becoming the reference: 0.305 is still held against 0.3.
    const Case cases[] = {
        {"rises below one percent are held back",
         {0.0F, 0.004F, 0.012F, 0.019F, 0.5F, 1.0F},
         {R"({"job":"j","p":0.0})", R"({"job":"j","p":0.012000000104308128})",
          R"({"job":"j","p":0.5})", R"({"job":"j","p":1.0})"}},
        {"a pause, then the same progress again",
         {0.3F, -1.0F, 0.3F},
         {R"({"job":"j","p":0.30000001192092896})",
          R"({"job":"j","p":0.30000001192092896,"paused":true})",
          R"({"job":"j","p":0.30000001192092896})"}},
        {"a pause first", {-1.0F}, {R"({"job":"j","p":0.0,"paused":true})"}},
        {"a value that is not finite never becomes the progress reached",
         {0.3F, -1.0F, nan, 0.305F, 0.32F, inf, 0.33F},
         {R"({"job":"j","p":0.30000001192092896})",
          R"({"job":"j","p":0.30000001192092896,"paused":true})", R"({"job":"j","p":null})",
          R"({"job":"j","p":0.3199999928474426})", R"({"job":"j","p":null})",
          R"({"job":"j","p":0.33000001311302185})"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(events_of(c.values), c.expected) << c.what;
    }
}

TEST(ExportProgress, AMillionRisingValuesMakeAtMost101Events) {
    std::vector<float> values;
    // 1,000,001 values from 0 to 1 in steps of one millionth. At most one event per percent plus
    // the first gives the bound of 101. The lower bound of 90 shows the throttle still reports
    // nearly every percent.
    for (int i = 0; i <= 1'000'000; ++i) {
        values.push_back(static_cast<float>(i) / 1'000'000.0F);
    }
    const std::size_t events = events_of(values).size();
    EXPECT_LE(events, 101U);
    EXPECT_GE(events, 90U);
}

// Each test gets a bench with the scripted fake worker, one clip X.mp4 in the clips folder, its
// own grants and its own event record.
struct PageExport : service::exporter::testing::ExportBench {
    grants::Grants grants;
    Events events;

    PageExport() : ExportBench(service::exporter::testing::fake_worker()) { add_clip("X.mp4"); }

    // Runs the page's export on the calling thread against the daemon's export control, with the
    // last argument left empty.
    Result<std::string> run(ExportRequest request, std::string job = "j") {
        return export_command(daemon->exports(), grants, job, std::move(request), events.emit(),
                              std::nullopt);
    }
    // Scripts what the fake save dialog answers; std::nullopt stands for the user cancelling it.
    void pick(std::optional<fs::path> file) {
        platform->change_script([&](auto& script) { script.picked_save_path = file; });
    }
};

// Asks for the clip X.mp4 from 0 to 1000 to be exported to a file. dest is only the suggested name
// the dialog starts with.
ExportRequest to_file(std::optional<std::string> dest = std::nullopt) {
    ExportRequest request =
        service::exporter::testing::request("X.mp4", 0, 1000, ExportTarget::file);
    request.dest = std::move(dest);
    return request;
}

// The fake worker's final line. As the granted-file test shows, its fields come back in the answer
// as bytes 7, duration_ms 1000, reencoded false and detail null.
constexpr const char* done_line = "out {\"done\":[7,1000,false,null]}\n";

TEST(ExportCommand, ACancelledDialogStartsNothing) {
    PageExport bench;
    // The worker is scripted to report progress and finish, so an empty event list below proves it
    // never started.
    bench.script(std::string("out {\"progress\":0.5}\n") + done_line);
    bench.pick(std::nullopt);
    const Result<std::string> answer = bench.run(to_file("a.MP4."));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "cancelled");
    EXPECT_TRUE(bench.events.taken().empty());
    const auto dialogs = bench.platform->calls_of("pick_save_path");
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_NE(dialogs[0].arguments.find("Export the clip in full quality"), std::string::npos);
    // The suggestion shown is "a.MP4.mp4", derived from dest "a.MP4." as in the suggestion cases;
    // the start folder is the last argument, after ", ".
    EXPECT_NE(dialogs[0].arguments.find("a.MP4.mp4"), std::string::npos) << dialogs[0].arguments;
    // The user's videos folder (which holds the default clips folder), never the clips folder
    // with the clip's own name.
    EXPECT_TRUE(dialogs[0].arguments.ends_with(", " + nurvo::os::path_to_utf8(bench.data.path())))
        << "the dialog opens in the videos folder: " << dialogs[0].arguments;
    EXPECT_EQ(service::exporter::testing::files_under(bench.clips),
              std::vector<std::string>{"X.mp4"});
}

TEST(ExportCommand, TheDialogOpensWhereTheLastExportToAFileWentButNeverInTheClipsFolder) {
    PageExport bench;
    const fs::path videos = bench.data / "My Videos";
    fs::create_directories(videos);
    bench.platform->change_script(
        [&](auto& script) { script.default_clips_dir = videos / "Nurvo"; });
    bench.script(done_line);
    // Takes the text after the last ", " of the latest save dialog call, which is the folder it
    // opened in.
    auto dialog_folder = [&] {
        const auto dialogs = bench.platform->calls_of("pick_save_path");
        const std::string& arguments = dialogs.back().arguments;
        return arguments.substr(arguments.rfind(", ") + 2);
    };
    const fs::path elsewhere = bench.data / "Out";
    fs::create_directories(elsewhere);
    struct Step {
        const char* what;
        fs::path chosen;
        fs::path opened_in;
    };
    // Each step picks a file and then checks where the dialog of that same run opened. That is the
    // folder left by the step before, or the videos folder (the default clips folder's parent)
    // when the last export went into the clips folder.
    const Step steps[] = {
        {"first: the videos folder", elsewhere / "a.mp4", videos},
        {"then where the last export went", bench.clips / "b.mp4", elsewhere},
        {"not the clips folder, even when the last export went there", elsewhere / "c.mp4", videos},
    };
    for (const Step& step : steps) {
        bench.pick(step.chosen);
        ASSERT_TRUE(bench.run(to_file())) << step.what;
        EXPECT_EQ(dialog_folder(), os::path_to_utf8(step.opened_in)) << step.what;
    }
    // With the clips folder as the videos folder itself: the clips folder's parent.
    bench.platform->change_script(
        [&](auto& script) { script.default_clips_dir = bench.clips / "Nurvo"; });
    // The first run leaves the last export in the clips folder. The second dialog can then use
    // neither it nor the videos folder, which is now the clips folder too, so it opens in the
    // clips folder's parent.
    bench.pick(bench.clips / "d.mp4");
    ASSERT_TRUE(bench.run(to_file()));
    bench.pick(bench.clips / "e.mp4");
    ASSERT_TRUE(bench.run(to_file()));
    EXPECT_EQ(dialog_folder(), os::path_to_utf8(bench.clips.parent_path()));
}

TEST(ExportCommand, TheClipItselfIsRefusedBeforeAnyWorkerStarts) {
    PageExport bench;
    const fs::path clip = bench.clips / "X.mp4";
    const std::string original = nurvo::testing::read_file(clip);
    // The worker would write and answer done: nothing may reach it.
    bench.script(std::string("out {\"progress\":0.5}\n") + done_line);
    fs::create_hard_link(clip, bench.data / "hard.mp4");
    // Refusal goes by the file itself rather than its text: the clip, a path through ".", and a
    // hard link all name the same file.
    std::vector<fs::path> chosen{clip, bench.clips / "." / "X.mp4", bench.data / "hard.mp4"};
    // A symbolic link where the system makes one (not under Wine).
    std::error_code no_links;
    fs::create_symlink(clip, bench.data / "link.mp4", no_links);
    if (!no_links) {
        chosen.push_back(bench.data / "link.mp4");
    }
    for (const fs::path& file : chosen) {
        bench.pick(file);
        const Result<std::string> answer = bench.run(to_file());
        ASSERT_FALSE(answer) << file;
        EXPECT_EQ(answer.error().message, "the output file is the input file") << file;
    }
    // The clip's bytes are unchanged, and no worker event or extra file exists.
    EXPECT_EQ(nurvo::testing::read_file(clip), original);
    EXPECT_TRUE(bench.events.taken().empty()) << "no worker reported anything";
    EXPECT_EQ(service::exporter::testing::files_under(bench.clips),
              (std::vector<std::string>{"X.mp4"}));
    // Nothing was written beside the link either.
    EXPECT_FALSE(fs::exists(bench.data / "link.mp4.part"));
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
}

TEST(ExportCommand, TheWrittenFileIsGrantedOnlyOnceTheExportAnswered) {
    PageExport bench;
    const fs::path chosen = bench.data / "Out" / "cut.mp4";
    fs::create_directories(chosen.parent_path());
    const std::string chosen_text = os::path_to_utf8(chosen);
    bench.pick(chosen);
    bench.script(std::string("out {\"progress\":0.25}\nsleep 300\nout {\"progress\":1}\n") +
                 done_line);
    std::optional<Result<std::string>> answer;
    // The answer is written on this thread and read only after join.
    std::thread exporting([&] { answer = bench.run(to_file()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Mid-export, the chosen file is not yet a granted export.
    EXPECT_EQ(bench.grants.check_exported(chosen_text).error().message,
              "not a file Nurvo exported: " + chosen_text);
    exporting.join();
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error().message : "");
    // A file export answers with a null id and the chosen path, then the figures from done_line.
    std::string expected = R"({"id":null,"path":)";
    json::write_string(expected, chosen_text);
    expected += R"(,"bytes":7,"duration_ms":1000,"reencoded":false,"detail":null})";
    EXPECT_EQ(**answer, expected);
    // The final progress of 1 is written as 1.0.
    EXPECT_EQ(bench.events.taken(),
              (std::vector<std::string>{R"({"job":"j","p":0.25})", R"({"job":"j","p":1.0})"}));
    // The service put the worker's (empty) temporary file in place.
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_EQ(bench.grants.check_exported(chosen_text).value(), chosen);
}

TEST(ExportCommand, AFailedExportGrantsNothingAndAnUnknownCancelIsNull) {
    PageExport bench;
    const fs::path chosen = bench.data / "cut.mp4";
    bench.pick(chosen);
    bench.script("out {\"error\":\"it failed\"}\n");
    // The worker's error text becomes the command's failure text unchanged.
    EXPECT_EQ(bench.run(to_file()).error().message, "it failed");
    EXPECT_EQ(bench.grants.check_exported(os::path_to_utf8(chosen)).error().message,
              "not a file Nurvo exported: " + os::path_to_utf8(chosen));
    // Cancelling a job id that no export is running answers the JSON null rather than a failure.
    EXPECT_EQ(cancel_export_command(bench.daemon->exports(), "nobody").value(), "null");
}

TEST(ExportCommand, ALibraryExportIgnoresTheSuggestedFile) {
    PageExport bench;
    bench.script(done_line);
    // With no file target this is an export into the library, so dest opens no dialog and writes
    // nothing there. The answer starts with the new clip's id.
    ExportRequest request = service::exporter::testing::request("X.mp4", 0, 1000);
    request.dest = os::path_to_utf8(bench.data / "elsewhere.mp4");
    const Result<std::string> answer = bench.run(request);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(bench.platform->calls_of("pick_save_path").empty());
    EXPECT_FALSE(fs::exists(bench.data / "elsewhere.mp4"));
    EXPECT_EQ(answer->rfind(R"({"id":")", 0), 0U) << *answer;
}

}  // namespace
}  // namespace nurvo::library_commands
