// Export targets and failures on a temporary clips folder, with the built recorder as the worker
// and the fake platform recording the Recycle Bin and clipboard calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/testing/captured_log.h"
#include "mux/mp4read/reader.h"
#include "service/export/tests/export_test_support.h"

namespace nurvo::service::exporter {
namespace {

using media::testing::PlatformCall;
using nurvo::testing::CapturedLog;
using nurvo::testing::read_file;
using nurvo::testing::write_file;
namespace fs = std::filesystem;
using testing::ExportBench;
using testing::files_under;
using testing::ProgressLog;
using testing::request;
using Files = std::vector<std::string>;

// A success gives a fixed text, so comparing against an expected message fails readably instead of
// reading an error that is not there.
std::string error_of(const Result<ExportOutput>& result) {
    return result ? std::string("(no error)") : result.error().message;
}

// Paths are compared as UTF-8 text, the form that results and log lines carry.
std::string text(const fs::path& path) {
    return os::path_to_utf8(path);
}

// Returns 0 for an unreadable movie or a zero timescale, which also keeps the division below from
// dividing by zero.
std::uint64_t duration_ms_of(const fs::path& clip) {
    auto movie = mp4read::read_file(clip);
    if (!movie || movie->movie_timescale == 0) {
        return 0;
    }
    // Rounds to the nearest millisecond: a duration of 45045 at timescale 30000 gives (45045000 +
    // 15000) / 30000 = 1502.
    return (movie->movie_duration * 1000 + movie->movie_timescale / 2) / movie->movie_timescale;
}

// The first trim of X.mp4 is named X (trim).mp4 and the next X (trim 2).mp4; both join the
// collections the source is in, and the start and completion log lines are checked by exact text.
TEST(ExportTargets, LibraryExportsTakeTheNextFreeTrimNameAndTheSourcesCollections) {
    ExportBench bench;
    bench.add_clip("X.mp4");
    auto collection = bench.daemon->library().create_collection("Best", {"X.mp4"});
    ASSERT_TRUE(collection) << collection.error().message;
    // Taken before the runs, so the exports' log lines are captured.
    CapturedLog& log = CapturedLog::fresh();

    ProgressLog progress;
    auto first = bench.run("j1", request("X.mp4", 500, 1500), progress.callback());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->path, text(bench.clips / "X (trim).mp4"));
    EXPECT_EQ(first->id, "X (trim).mp4");
    EXPECT_FALSE(first->outcome.reencoded);
    EXPECT_EQ(first->outcome.bytes, fs::file_size(bench.clips / "X (trim).mp4"));
    EXPECT_EQ(first->outcome.duration_ms, duration_ms_of(bench.clips / "X (trim).mp4"));
    ASSERT_FALSE(progress.values().empty());
    // The last progress value reported is exactly 1.
    EXPECT_EQ(progress.values().back(), 1.0F);

    auto second = bench.run("j2", request("X.mp4", 500, 1500));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->id, "X (trim 2).mp4");
    // The expected list is in byte order: a space sorts before ')' and '.', and upper case before
    // lower case.
    EXPECT_EQ(files_under(bench.clips),
              (Files{"X (trim 2).mp4", "X (trim).mp4", "X.mp4", "library.json"}));
    const auto clips_of_best = bench.daemon->library().state().collections.front().clips;
    // New trims are added after the source in the collection, in the order they were made.
    EXPECT_EQ(clips_of_best, (std::vector<std::string>{"X.mp4", "X (trim).mp4", "X (trim 2).mp4"}));
    // No export is still counted as running once both runs have returned.
    EXPECT_EQ(bench.daemon->exports().running(), 0U);

    const auto lines = service::testing::service_lines(log);
    // The start line gives the job id, source, range, mode, target and output path.
    const std::string started =
        fmt::format("davive::export INFO export j1: X.mp4 [500 ms → 1500 ms] Full → Library {}",
                    text(bench.clips / "X (trim).mp4"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), started), lines.end());
    // Completion reports kilobytes by integer division and seconds to one decimal, both from the
    // outcome.
    const std::string done = fmt::format("davive::export INFO export j1: done, {} KB, {:.1f} s",
                                         first->outcome.bytes / 1024,
                                         static_cast<double>(first->outcome.duration_ms) / 1000.0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), done), lines.end());
}

// Only .mp4 and .MP4 are cut as the ending: Match.Mp4 keeps its whole name as the stem while
// Upper.MP4 loses its ending, and the new file ends in lower-case .mp4 either way.
TEST(ExportTargets, OnlyALowerOrUpperCaseMp4EndingIsCutFromTheStem) {
    ExportBench bench;
    bench.add_clip("Match.Mp4");
    bench.add_clip("Upper.MP4");
    auto odd = bench.run("j1", request("Match.Mp4", 0, 1000));
    ASSERT_TRUE(odd) << odd.error().message;
    EXPECT_EQ(odd->id, "Match.Mp4 (trim).mp4");
    auto upper = bench.run("j2", request("Upper.MP4", 0, 1000));
    ASSERT_TRUE(upper) << upper.error().message;
    EXPECT_EQ(upper->id, "Upper (trim).mp4");
}

// A clipboard export lands in the Exports subfolder with no library id; in full mode it is named X
// (clip).mp4.
TEST(ExportTargets, ClipboardExportsGoToExportsAndOntoTheClipboard) {
    ExportBench bench;
    bench.add_clip("X.mp4");
    auto full = bench.run("j1", request("X.mp4", 0, 1000, ExportTarget::clipboard));
    ASSERT_TRUE(full) << full.error().message;
    const fs::path clip_file = bench.clips / "Exports" / "X (clip).mp4";
    EXPECT_EQ(full->path, text(clip_file));
    EXPECT_EQ(full->id, std::nullopt);
    std::vector<PlatformCall> expected{{"copy_file_to_clipboard", text(clip_file)}};
#ifndef _WIN32
    // The compact mode re-encodes with the Linux bindings.
    auto compact = bench.run(
        "j2", request("X.mp4", 0, std::nullopt, ExportTarget::clipboard, ExportMode::compact));
    ASSERT_TRUE(compact) << compact.error().message;
    // Compact mode writes to Exports under its own suffix.
    const fs::path discord_file = bench.clips / "Exports" / "X (Discord).mp4";
    EXPECT_EQ(compact->path, text(discord_file));
    EXPECT_EQ(compact->outcome.bytes, fs::file_size(discord_file));
    expected.push_back({"copy_file_to_clipboard", text(discord_file)});
#endif
    // Each clipboard export makes one copy_file_to_clipboard call with its path, in the order of
    // the runs.
    EXPECT_EQ(bench.platform->calls_of("copy_file_to_clipboard"), expected);
}

// The scripted recycle moves the file into a Bin folder, so the test can check that the original
// bytes survive.
TEST(ExportTargets, ReplaceSendsTheSourceToTheRecycleBinAndTakesItsNameAndId) {
    ExportBench bench;
    const fs::path source = bench.add_clip("X.mp4");
    const fs::path bin = bench.data / "Bin";
    fs::create_directories(bin);
    bench.platform->change_script([&](media::testing::PlatformScript& script) {
        script.recycle = [bin](const fs::path& file) { fs::rename(file, bin / file.filename()); };
    });
    const std::string original = read_file(source);
    // A range of 500 to 1500 ms, so the result must be shorter than two seconds.
    auto replaced = bench.run("j1", request("X.mp4", 500, 1500, ExportTarget::replace));
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(replaced->path, text(source));
    // The result keeps the source's name and library id, and only X.mp4 remains in the clips
    // folder.
    EXPECT_EQ(replaced->id, "X.mp4");
    EXPECT_EQ(bench.platform->calls_of("move_to_recycle_bin"),
              (std::vector<PlatformCall>{{"move_to_recycle_bin", text(source)}}));
    EXPECT_EQ(read_file(bin / "X.mp4"), original);
    EXPECT_EQ(duration_ms_of(source), replaced->outcome.duration_ms);
    EXPECT_LT(duration_ms_of(source), 2000U);
    EXPECT_EQ(files_under(bench.clips), (Files{"X.mp4"}));
}

// A file target overwrites an existing destination and leaves nothing else beside it.
TEST(ExportTargets, FileWritesTheDestinationReplacingAFileThere) {
    ExportBench bench;
    bench.add_clip("X.mp4");
    const fs::path dest = bench.data / "chosen" / "my clip.mp4";
    fs::create_directories(dest.parent_path());
    write_file(dest, "old content");
    ExportRequest to_file = request("X.mp4", 0, 1000, ExportTarget::file);
    to_file.dest = text(dest);
    auto written = bench.run("j1", to_file);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->path, text(dest));
    EXPECT_EQ(written->id, std::nullopt);
    EXPECT_EQ(fs::file_size(dest), written->outcome.bytes);
    EXPECT_EQ(files_under(dest.parent_path()), (Files{"my clip.mp4"}));
    // Its record went with the export.
    EXPECT_TRUE(find_outside_records(bench.records).empty());
    // The records folder itself remains.
    EXPECT_TRUE(fs::exists(bench.records));
}

// A start of 0 with no end in full mode is copied byte for byte and reports a single progress
// value of 1.
TEST(ExportTargets, TheWholeClipInFullQualityIsAPlainCopyWithoutAWorker) {
    // The fake worker would answer an error: the copy never starts it.
    ExportBench bench(testing::fake_worker());
    bench.script("out {\"error\":\"the worker ran\"}\n");
    const fs::path source = bench.add_clip("X.mp4");
    ProgressLog progress;
    auto copied = bench.run("j1", request("X.mp4", 0, std::nullopt), progress.callback());
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(read_file(bench.clips / "X (trim).mp4"), read_file(source));
    EXPECT_EQ(progress.values(), std::vector<float>{1.0F});
    EXPECT_FALSE(copied->outcome.reencoded);
    EXPECT_EQ(copied->outcome.bytes, fs::file_size(source));
    EXPECT_EQ(copied->outcome.duration_ms, duration_ms_of(source));
    EXPECT_EQ(copied->outcome.detail, std::nullopt);

    // A range that ends at the clip's exact length is not the whole clip.
    auto ranged = bench.run("j2", request("X.mp4", 0, duration_ms_of(source)));
    // The explicit end sends the job to the worker, whose scripted error comes back as the
    // result's message.
    EXPECT_EQ(error_of(ranged), "the worker ran");
}

#ifndef _WIN32
// The packets of every stream, hashed by ffmpeg.
std::string frame_hashes(const fs::path& clip) {
    // Errors go to the same pipe through 2>&1, so a failing ffmpeg gives its message instead of
    // hashes; the path is quoted because it may hold spaces.
    const std::string command =
        fmt::format("ffmpeg -v error -i '{}' -map 0 -c copy -f framemd5 - 2>&1", text(clip));
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    // Reads until the pipe ends; a failed popen leaves the output empty.
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return output;
}
#endif

// A file export of the same range is made first as the reference; then two library exports run on
// separate threads and must get distinct names and packets identical to it.
TEST(ExportConcurrency, TwoLibraryExportsOfOneClipAtOnceEachGetANameAndComplete) {
    ExportBench bench;
    bench.add_clip("X.mp4");
    ExportRequest lone = request("X.mp4", 300, 1700, ExportTarget::file);
    lone.dest = text(bench.data / "lone.mp4");
    ASSERT_TRUE(bench.run("lone", lone));
    auto first =
        std::async(std::launch::async, [&] { return bench.run("a", request("X.mp4", 300, 1700)); });
    auto second =
        std::async(std::launch::async, [&] { return bench.run("b", request("X.mp4", 300, 1700)); });
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    // Sorted because which thread takes the plain trim name is not fixed.
    std::vector<std::string> ids{*a->id, *b->id};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"X (trim 2).mp4", "X (trim).mp4"}));
    EXPECT_EQ(files_under(bench.clips), (Files{"X (trim 2).mp4", "X (trim).mp4", "X.mp4"}));
#ifndef _WIN32
    const std::string expected = frame_hashes(bench.data / "lone.mp4");
    // The reference must hold a packet line of stream 0, so two empty outputs cannot pass as
    // equal.
    EXPECT_NE(expected.find("0,"), std::string::npos) << expected;
    EXPECT_EQ(frame_hashes(bench.clips / "X (trim).mp4"), expected);
    EXPECT_EQ(frame_hashes(bench.clips / "X (trim 2).mp4"), expected);
#endif
}

// Each failure: its text and the files it leaves.
TEST(ExportFailures, EachGivesItsTextAndLeavesTheFilesTheTableSays) {
    ExportBench bench;
    const fs::path source = bench.add_clip("X.mp4");
    const std::string original = read_file(source);
    const Files untouched{"X.mp4"};

    // Refusals before any work: a path leaving the clips folder, an unknown clip, a replace with
    // nothing trimmed in either mode, and a file target without dest; none of them changes the
    // clips folder.
    EXPECT_EQ(error_of(bench.run("j", request("../X.mp4", 0, 500))), "not a clip: ../X.mp4");
    EXPECT_EQ(error_of(bench.run("j", request("Y.mp4", 0, 500))), "clip not found: Y.mp4");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, std::nullopt, ExportTarget::replace))),
              "nothing to trim: move the start or end first");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, std::nullopt, ExportTarget::replace,
                                              ExportMode::compact))),
              "nothing to trim: move the start or end first");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 500, ExportTarget::file))),
              "no destination chosen");
    EXPECT_EQ(files_under(bench.clips), untouched);

    // "Exports" is a file, so the folder cannot be made.
    write_file(bench.clips / "Exports", "");
    const std::string refused =
        error_of(bench.run("j", request("X.mp4", 0, 500, ExportTarget::clipboard)));
    // Only the prefix is fixed; the rest is the system's error text.
    EXPECT_TRUE(
        refused.starts_with(fmt::format("cannot create {}: ", text(bench.clips / "Exports"))))
        << refused;
    fs::remove(bench.clips / "Exports");

    // The clipboard refuses: the export stays in Exports.
    bench.platform->change_script(
        [](media::testing::PlatformScript& script) { script.desktop_error = "no clipboard"; });
    // The clipboard fails after the file is written, so the message names the file left in
    // Exports.
    const fs::path exported = bench.clips / "Exports" / "X (clip).mp4";
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 500, ExportTarget::clipboard))),
              fmt::format("exported to {}, but copying to the clipboard failed: no clipboard",
                          text(exported)));
    EXPECT_EQ(files_under(bench.clips), (Files{"Exports/X (clip).mp4", "X.mp4"}));
    fs::remove_all(bench.clips / "Exports");

    // The Recycle Bin refuses: the temporary goes, the source stays.
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 500, 1500, ExportTarget::replace))),
              "the original could not be moved to the Recycle Bin (no clipboard); nothing was "
              "changed");
    // desktop_error is still set, so the recycle call fails with the same text, shown in
    // parentheses, and the source bytes stay unchanged.
    EXPECT_EQ(files_under(bench.clips), untouched);
    EXPECT_EQ(read_file(source), original);
    // Cleared so the later steps can recycle again.
    bench.platform->change_script(
        [](media::testing::PlatformScript& script) { script.desktop_error.reset(); });

    // The output cannot be put in place (a folder holds its name): the temporary is left.
    const fs::path blocked = bench.data / "blocked.mp4";
    // A non-empty folder at the destination path makes the final move fail, which leaves the
    // written output at the destination with .part appended.
    fs::create_directories(blocked / "inside");
    ExportRequest to_file = request("X.mp4", 0, 500, ExportTarget::file);
    to_file.dest = text(blocked);
    const std::string not_written = error_of(bench.run("j", to_file));
    EXPECT_TRUE(not_written.starts_with(fmt::format("cannot write {}: ", text(blocked))))
        << not_written;
    EXPECT_TRUE(fs::is_regular_file(bench.data / "blocked.mp4.part"));
    EXPECT_GT(fs::file_size(bench.data / "blocked.mp4.part"), 0U);

    // The trimmed clip cannot take the source's place: the source is in the bin, the result at
    // the temporary path.
    bench.platform->change_script([](media::testing::PlatformScript& script) {
        // The scripted recycle removes the source and puts a non-empty folder at its path, so the
        // trimmed clip cannot be renamed onto it.
        script.recycle = [](const fs::path& file) {
            fs::remove(file);
            fs::create_directories(file / "inside");
        };
    });
    // The replace temporary is named after the stem with .trim.part, here X.trim.part.
    const fs::path temporary = bench.clips / "X.trim.part";
    const std::string not_placed =
        error_of(bench.run("j", request("X.mp4", 500, 1500, ExportTarget::replace)));
    EXPECT_TRUE(not_placed.starts_with("cannot put the trimmed clip in place: ")) << not_placed;
    EXPECT_TRUE(not_placed.ends_with(fmt::format(" (it is at {})", text(temporary)))) << not_placed;
    EXPECT_GT(fs::file_size(temporary), 0U);

    // After every failure above, no export is running and nothing is held.
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
}

TEST(ExportFailures, TheClipsFolderChangedSinceTheListing) {
    ExportBench bench;
    bench.add_clip("X.mp4");
    // Marking another folder as listed makes the listing disagree with the clips folder, so the
    // export is refused before anything is written.
    bench.daemon->library().mark_listed(bench.data / "Elsewhere");
    EXPECT_EQ(error_of(bench.run("j", request("X.mp4", 0, 500))),
              "the clips folder changed: refresh the Library and try again");
    EXPECT_EQ(files_under(bench.clips), (Files{"X.mp4"}));
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
}

TEST(ExportFailures, AnExportInThisProcessThatFailsRemovesItsTemporary) {
    // With no worker program the export runs in this process.
    ExportBench bench(std::nullopt);
    // A source that is not a movie makes the export fail, and its temporary must not remain.
    write_file(bench.clips / "X.mp4", "not a movie");
    const std::string failed = error_of(bench.run("j", request("X.mp4", 0, 500)));
    EXPECT_NE(failed, "(no error)");
    EXPECT_EQ(files_under(bench.clips), (Files{"X.mp4"}));
}

TEST(ExportFailures, AWorkerThatCannotStart) {
    // A worker path that does not exist fails at start; the error carries a fixed prefix and
    // nothing is left running or held.
    ExportBench bench(fs::path("/nonexistent/nurvo"));
    bench.add_clip("X.mp4");
    const std::string failed = error_of(bench.run("j", request("X.mp4", 0, 500)));
    EXPECT_TRUE(failed.starts_with("cannot start the export worker: ")) << failed;
    EXPECT_EQ(files_under(bench.clips), (Files{"X.mp4"}));
    EXPECT_EQ(bench.daemon->exports().running(), 0U);
    EXPECT_TRUE(bench.daemon->exports().holds_nothing());
}

}  // namespace
}  // namespace nurvo::service::exporter
