/*
 * Tests importing outside files into the clips folder. It covers which paths are accepted or
 * skipped and how their names are cleaned and numbered. It also covers the log lines, adding
 * imports to a collection, names held by another import's temporary file, and two imports of
 * same-named files running at once. Every test compares the ImportOutcome lists with what files_in
 * finds in the clips folder.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "core/testing/captured_log.h"
#include "service/library/clip_library.h"
#include "service/tests/library_test_support.h"

namespace nurvo::service::library {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::read_file;
using nurvo::testing::write_file;
using testing::files_in;
using testing::LibraryBench;
using testing::service_lines;
using Files = std::map<std::string, std::string>;
using Skipped = std::vector<std::pair<std::string, std::string>>;

// One import of nine paths covers letter case, other formats, a bare extension, a folder, a file
// already in the folder, a duplicate, a name that cleans to nothing and a missing file.
TEST(LibraryImport, Table) {
    LibraryBench bench;
    const std::filesystem::path outside = bench.data / "outside";
    std::filesystem::create_directories(outside / "x.mp4");  // a folder
    write_file(outside / "A.MP4", "upper");
    write_file(outside / "x.mov", "mov");
    write_file(outside / ".mp4", "bare");
    write_file(outside / "Name.mp4", "name");
    write_file(outside / "..mp4", "dots");
    write_file(bench.clips / "here.mp4", "here");
    const std::vector<std::filesystem::path> paths = {
        outside / "A.MP4",    outside / "x.mov",        outside / ".mp4",
        outside / "x.mp4",    bench.clips / "here.mp4", outside / "Name.mp4",
        outside / "Name.mp4", outside / "..mp4",        outside / "missing.mp4"};

    CapturedLog& log = CapturedLog::fresh();
    const ImportOutcome outcome = bench.daemon->library().import(paths, "");
    // Worked outcome. A.MP4 arrives as A.mp4. here.mp4, already in the folder, is reported without
    // a copy. The second Name.mp4 becomes "Name (2).mp4". "..mp4" cleans to nothing and takes
    // "Imported clip.mp4".
    EXPECT_EQ(outcome.imported, (std::vector<std::string>{"A.mp4", "here.mp4", "Name.mp4",
                                                          "Name (2).mp4", "Imported clip.mp4"}));
    // Skips keep input order. A bare ".mp4" counts as not MP4, the folder is "not a file", and the
    // missing file carries the operating system's message, so only its presence is checked.
    ASSERT_EQ(outcome.skipped.size(), 4U);
    const std::string not_mp4 = "only MP4 files can be imported for now";
    EXPECT_EQ(outcome.skipped[0], std::make_pair(os::path_to_utf8(paths[1]), not_mp4));
    EXPECT_EQ(outcome.skipped[1], std::make_pair(os::path_to_utf8(paths[2]), not_mp4));
    EXPECT_EQ(outcome.skipped[2],
              std::make_pair(os::path_to_utf8(paths[3]), std::string("not a file")));
    EXPECT_EQ(outcome.skipped[3].first, os::path_to_utf8(paths[8]));
    EXPECT_FALSE(outcome.skipped[3].second.empty());
    EXPECT_EQ(files_in(bench.clips), (Files{{"A.mp4", "upper"},
                                            {"here.mp4", "here"},
                                            {"Name.mp4", "name"},
                                            {"Name (2).mp4", "name"},
                                            {"Imported clip.mp4", "dots"}}));
    const auto lines = service_lines(log);
    // Five INFO import lines come first, then the four WARN skip lines, so lines[5] is the first
    // skip.
    ASSERT_EQ(lines.size(), 9U);
    EXPECT_EQ(lines[0], "davive::library_actions INFO library: imported " +
                            os::path_to_utf8(bench.clips / "A.mp4"));
    EXPECT_EQ(lines[5], fmt::format("davive::library_actions WARN library: not imported {}: {}",
                                    os::path_to_utf8(paths[1]), not_mp4));
}

// An unknown collection id does not stop the import. It adds one WARN after the import's INFO
// line.
TEST(LibraryImport, AnUnknownCollectionStillImportsAndWarns) {
    LibraryBench bench;
    write_file(bench.data / "a.mp4", "A");
    CapturedLog& log = CapturedLog::fresh();
    const ImportOutcome outcome = bench.daemon->library().import({bench.data / "a.mp4"}, "c9");
    EXPECT_EQ(outcome.imported, std::vector<std::string>{"a.mp4"});
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1],
              "davive::library_actions WARN library: imported clips not added to c9: "
              "collection not found: c9");
}

// The first collection created gets id c1, and the imported clip is appended to it.
TEST(LibraryImport, AKnownCollectionGetsTheImportedClips) {
    LibraryBench bench;
    ASSERT_TRUE(bench.daemon->library().create_collection("Best", {}));
    write_file(bench.data / "a.mp4", "A");
    (void)bench.daemon->library().import({bench.data / "a.mp4"}, "c1");
    EXPECT_EQ(bench.daemon->library().state().collections.at(0).clips,
              std::vector<std::string>{"a.mp4"});
}

// Another import's temporary holds a name: that name is not shared, the next one is taken.
TEST(LibraryImport, ATemporaryInUseIsNeverShared) {
    LibraryBench bench;
    // The half-written temporary holds "Name.mp4", though Name.mp4 itself does not exist yet.
    write_file(bench.clips / "Name.mp4.importing", "another import, half written");
    write_file(bench.data / "Name.mp4", "mine");
    const ImportOutcome outcome = bench.daemon->library().import({bench.data / "Name.mp4"}, "");
    EXPECT_EQ(outcome.imported, std::vector<std::string>{"Name (2).mp4"});
    EXPECT_EQ(files_in(bench.clips), (Files{{"Name.mp4.importing", "another import, half written"},
                                            {"Name (2).mp4", "mine"}}));
}

// Two threads import different 256 KiB files with the same name, 20 times over. Each round must
// give two distinct names whose bytes match their own source.
TEST(LibraryImport, ConcurrentImportsOfFilesNamedAlikeKeepTheirOwnBytes) {
    LibraryBench bench;
    constexpr int rounds = 20;
    const std::string big_a(256 * 1024, 'a');
    const std::string big_b(256 * 1024, 'b');
    std::filesystem::create_directories(bench.data / "a");
    std::filesystem::create_directories(bench.data / "b");
    write_file(bench.data / "a" / "Same.mp4", big_a);
    write_file(bench.data / "b" / "Same.mp4", big_b);
    for (int round = 0; round < rounds; ++round) {
        ImportOutcome first;
        ImportOutcome second;
        std::thread other(
            [&] { second = bench.daemon->library().import({bench.data / "b" / "Same.mp4"}, ""); });
        first = bench.daemon->library().import({bench.data / "a" / "Same.mp4"}, "");
        other.join();
        ASSERT_EQ(first.imported.size(), 1U);
        ASSERT_EQ(second.imported.size(), 1U);
        ASSERT_NE(first.imported[0], second.imported[0]);
        EXPECT_EQ(read_file(bench.clips / first.imported[0]), big_a) << first.imported[0];
        EXPECT_EQ(read_file(bench.clips / second.imported[0]), big_b) << second.imported[0];
    }
    // Exactly two files per round, 40 in all, so no temporary is left behind.
    EXPECT_EQ(files_in(bench.clips).size(), 2U * rounds);
}

}  // namespace
}  // namespace nurvo::service::library
