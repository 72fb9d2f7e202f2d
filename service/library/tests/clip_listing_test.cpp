/*
 * Tests clip listing at two levels. next_clip_entry walks a ClipListing in directory order and
 * stops after max_listed_clips entries. list_clips returns those entries sorted newest first and
 * reports the sizes, durations and dimensions read from each file. The tests also cover which
 * directory entries count as clips and a folder that cannot be read.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/testing/python.h"
#include "service/library/clip_listing.h"
#include "service/tests/library_test_support.h"

namespace nurvo::service::library {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::set_modified;
using nurvo::testing::source_dir;
using nurvo::testing::write_file;
using testing::LibraryBench;

// 2500 files exceed the cap, so the walk has to stop at max_listed_clips.
TEST(ListClips, TakesTwoThousandInDirectoryOrderThenSortsThem) {
    LibraryBench bench;
    for (int i = 0; i < 2500; ++i) {
        write_file(bench.clips / fmt::format("clip {:04}.mp4", i), "x");
    }
    ClipListing listing{std::filesystem::directory_iterator(bench.clips)};
    std::vector<std::string> walked;
    // Pulls entries until next_clip_entry returns nothing, which happens at the cap here.
    while (auto entry = next_clip_entry(listing)) {
        walked.push_back(entry->file_name);
    }
    ASSERT_EQ(walked.size(), max_listed_clips);
    std::vector<std::string> first_in_directory_order;
    for (const auto& entry : std::filesystem::directory_iterator(bench.clips)) {
        first_in_directory_order.push_back(os::path_to_utf8(entry.path().filename()));
    }
    // The expected names are the first max_listed_clips from a second iteration of the same
    // folder. This relies on the directory giving the same order on both walks.
    first_in_directory_order.resize(max_listed_clips);
    EXPECT_EQ(walked, first_in_directory_order);

    const std::vector<ipc::ClipEntry> clips = bench.daemon->library().list_clips();
    ASSERT_EQ(clips.size(), max_listed_clips);
    // Newer modification time comes first; equal times fall back to descending file name.
    EXPECT_TRUE(std::is_sorted(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.file_name > b.file_name;
    }));
}

// The extension match ignores letter case and admits directories, so X.MP4, damaged.mp4 and
// folder.Mp4 are listed. The .part file, the bare ".mp4" and notes.txt are not.
TEST(ListClips, WhatIsListedAndWhatItSays) {
    LibraryBench bench;
    const std::string small = read_file(source_dir() / "testdata/media/small.mp4");
    write_file(bench.clips / "X.MP4", small);
    write_file(bench.clips / "damaged.mp4", std::string(1000, '\0'));
    write_file(bench.clips / "session.mp4.part", small);
    write_file(bench.clips / ".mp4", small);
    write_file(bench.clips / "notes.txt", "text");
    std::filesystem::create_directories(bench.clips / "folder.Mp4");
    set_modified(bench.clips / "X.MP4", std::chrono::seconds(30));
    set_modified(bench.clips / "damaged.mp4", std::chrono::seconds(20));

    const std::vector<ipc::ClipEntry> clips = bench.daemon->library().list_clips();
    ASSERT_EQ(clips.size(), 3U);
    // The folder has the newest time: it was just made.
    EXPECT_EQ(clips[0].file_name, "folder.Mp4");
    EXPECT_EQ(clips[0].duration_ms, 0U);
    EXPECT_EQ(clips[1].path, os::path_to_utf8(bench.clips / "X.MP4"));
    EXPECT_EQ(clips[1].file_name, "X.MP4");
    EXPECT_EQ(clips[1].bytes, small.size());
    EXPECT_EQ(clips[1].duration_ms, 2000U);
    EXPECT_EQ(clips[1].width, 128U);
    EXPECT_EQ(clips[1].height, 72U);
    EXPECT_EQ(clips[2].file_name, "damaged.mp4");
    EXPECT_EQ(clips[2].bytes, 1000U);
    // A file of zero bytes still lists, with its size and zero media values.
    EXPECT_EQ(clips[2].duration_ms, 0U);
    EXPECT_EQ(clips[2].width, 0U);
    EXPECT_EQ(clips[2].height, 0U);
    EXPECT_EQ(clips[1].modified - clips[2].modified, 10);
    EXPECT_EQ(bench.daemon->library().listed_folder(), bench.clips);

    // The script prints one "name mtime" line per file. Each listed clip's modified value must
    // equal the operating system's time for it.
    const auto stat = nurvo::testing::run_python(source_dir() / "service/tests/file_mtimes.py",
                                                 {os::path_to_utf8(bench.clips)});
    if (!stat) {
        return;  // no python3 here (the Windows build under Wine)
    }
    ASSERT_EQ(stat->exit_code, 0) << stat->output;
    for (const ipc::ClipEntry& clip : clips) {
        // Prefixing "\n" lets the first output line match the same "\n…\n" pattern as the others.
        EXPECT_NE(
            ("\n" + stat->output).find(fmt::format("\n{} {}\n", clip.file_name, clip.modified)),
            std::string::npos)
            << clip.file_name << " " << clip.modified << "\n"
            << stat->output;
    }
}

// A folder that cannot be read lists no clips, but it is still recorded as the listed folder.
TEST(ListClips, AFolderThatCannotBeReadListsNothing) {
    LibraryBench bench;
    bench.daemon->settings_in_force().with([&](auto& settings) {
        settings.storage.clips_dir = os::path_to_utf8(bench.data / "none");
    });
    EXPECT_TRUE(bench.daemon->library().list_clips().empty());
    EXPECT_EQ(bench.daemon->library().listed_folder(), bench.data / "none");
}

}  // namespace
}  // namespace nurvo::service::library
