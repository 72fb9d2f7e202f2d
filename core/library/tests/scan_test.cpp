// The folder scan and the listing stamp.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/library/scan.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::set_modified;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// An empty folder exists and has no error, and its stamp with 0 as the first argument is pinned to
// a fixed value, so any change in how the stamp is computed shows here.
TEST(ListingStamp, EmptyFolderWithoutChanges) {
    TempDir dir;
    const FolderScan scan = scan_folder(dir.path());
    EXPECT_TRUE(scan.report.exists);
    EXPECT_FALSE(scan.report.error.has_value());
    EXPECT_EQ(fmt::format("{:016x}", listing_stamp(0, scan)), "e603f73a248f3d8e");
}

// The stamp ignores entry order but changes with each name, size, time, added or removed entry,
// error text and the first argument.
TEST(ListingStamp, ChangesWithFilesCountsAndErrors) {
    FolderScan base;
    base.entries = {{"a.mp4", 10, 1000}, {"b.mp4", 20, 2000}};
    const std::uint64_t stamp = listing_stamp(3, base);

    FolderScan reordered = base;
    std::swap(reordered.entries[0], reordered.entries[1]);
    EXPECT_EQ(listing_stamp(3, reordered), stamp);  // order does not matter

    // Six copies of the base scan, each changed in one way only.
    std::vector<FolderScan> changed(6, base);
    changed[0].entries[0].name = "c.mp4";
    changed[1].entries[0].bytes = 11;
    changed[2].entries[0].modified_ms = 1001;
    changed[3].entries.pop_back();
    changed[4].entries.push_back({"d.mp4", 0, 0});
    changed[5].report.error = "cannot read x: gone";
    for (std::size_t i = 0; i < changed.size(); ++i) {
        EXPECT_NE(listing_stamp(3, changed[i]), stamp) << i;
    }
    EXPECT_NE(listing_stamp(4, base), stamp);
    FolderScan other_error = changed[5];
    other_error.report.error = "cannot read x: busy";
    EXPECT_NE(listing_stamp(3, other_error), listing_stamp(3, changed[5]));
}

// A missing folder gives no entries, exists false, and an error naming the path in UTF-8.
TEST(ScanFolder, AMissingFolder) {
    TempDir dir;
    const auto missing = dir / "gone";
    const FolderScan scan = scan_folder(missing);
    EXPECT_FALSE(scan.report.exists);
    EXPECT_EQ(scan.report.error,
              fmt::format("the folder {} does not exist", os::path_to_utf8(missing)));
    EXPECT_EQ(scan.report.dir, os::path_to_utf8(missing));
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_EQ(scan.report.entries, 0u);
}

// A plain file has readable metadata, so it exists, but it cannot be listed as a folder and gives
// an error.
TEST(ScanFolder, AFileInsteadOfAFolder) {
    TempDir dir;
    write_file(dir / "plain", "x");
    const FolderScan scan = scan_folder(dir / "plain");
    EXPECT_TRUE(scan.report.exists);  // its metadata can be read
    EXPECT_TRUE(scan.report.error.has_value());
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_EQ(scan.report.entries, 0u);
}

// One more clip file than `limit`, newest last, beside other videos and entries that are no
// clip files at all.
void check_keeps_the_newest(std::size_t limit) {
    TempDir dir;
    const std::size_t clips = limit + 1;
    for (std::size_t i = 0; i < clips; ++i) {
        const auto path = dir / fmt::format("clip {:05}.mp4", i);
        // The size i % 7 lets the newest kept entry be checked as (clips - 1) % 7 bytes.
        write_file(path, std::string(i % 7, 'x'));
        // clip 00000 is the oldest; written first, so directory order alone would keep it.
        set_modified(path, std::chrono::seconds(10 + static_cast<long>(i)));
    }
    for (int i = 0; i < 25; ++i) {
        write_file(dir / fmt::format("video {:02}.{}", i, i % 2 == 0 ? "MKV" : "webm"), "v");
    }
    std::filesystem::create_directories(dir / "x.mp4");
    std::filesystem::create_directories(dir / "x.mkv");
    write_file(dir / ".hidden.mp4", "h");
    write_file(dir / "notes.txt", "n");
    write_file(dir / "noext", "n");

    const FolderScan scan = scan_folder(dir.path(), limit);
    const ScanReport& report = scan.report;
    EXPECT_TRUE(report.exists);
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(report.mp4, limit);
    ASSERT_EQ(scan.entries.size(), limit);
    EXPECT_EQ(report.entries, clips + 25 + 5);
    // The folder named x.mkv counts as another video, making 26, while the folder x.mp4 is no
    // clip.
    EXPECT_EQ(report.other_videos, 26u);  // the folder x.mkv too
    EXPECT_EQ(report.other_video_names.size(), max_report_names);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(scan.entries.front().name, fmt::format("clip {:05}.mp4", clips - 1));
    EXPECT_EQ(scan.entries.back().name, "clip 00001.mp4");
    EXPECT_EQ(scan.entries.front().bytes, (clips - 1) % 7);
    // Kept entries run newest first with strictly falling times.
    for (std::size_t i = 1; i < scan.entries.size(); ++i) {
        ASSERT_GT(scan.entries[i - 1].modified_ms, scan.entries[i].modified_ms) << i;
    }
}

TEST(ScanFolder, KeepsTheNewestClipsAndCountsTheRest) {
    check_keeps_the_newest(40);
}

// The real limit is run everywhere but Windows, where the small limit above covers the same rules.
TEST(ScanFolder, KeepsTheNewestTwentyThousand) {
#ifdef _WIN32
    GTEST_SKIP() << "20,001 files take minutes under Wine; the limit is checked small above";
#else
    check_keeps_the_newest(max_scan_entries);
#endif
}

// Equal times order names by their bytes, so "C" (0x43) comes before "a" (0x61) and "b"; a link is
// followed to its target's size and time, and a broken link is reported as an error under its own
// name.
TEST(ScanFolder, EqualTimesInByteOrderAndLinksFollowed) {
    TempDir dir;
    for (const char* name : {"b.mp4", "C.mp4", "a.MP4"}) {
        write_file(dir / name, name);
        set_modified(dir / name, std::chrono::seconds(5));
    }
#ifndef _WIN32
    write_file(dir / "elsewhere.bin", "0123456789");
    set_modified(dir / "elsewhere.bin", std::chrono::seconds(1));
    std::filesystem::create_symlink(dir / "elsewhere.bin", dir / "linked.mp4");
    std::filesystem::create_symlink(dir / "nowhere", dir / "broken.mp4");
#endif
    const FolderScan scan = scan_folder(dir.path());
    std::vector<std::string> names;
    for (const ScanEntry& entry : scan.entries) {
        names.push_back(entry.name);
    }
#ifdef _WIN32
    EXPECT_EQ(names, (std::vector<std::string>{"C.mp4", "a.MP4", "b.mp4"}));
#else
    EXPECT_EQ(names, (std::vector<std::string>{"C.mp4", "a.MP4", "b.mp4", "linked.mp4"}));
    // linked.mp4 shows the 10 bytes of its target, and its target's time of 1 second is older than
    // the others, so it comes last.
    EXPECT_EQ(scan.entries.back().bytes, 10u);
    ASSERT_EQ(scan.report.errors.size(), 1u);
    EXPECT_TRUE(scan.report.errors[0].starts_with("broken.mp4: ")) << scan.report.errors[0];
#endif
    EXPECT_FALSE(scan.report.truncated);
}

}  // namespace
}  // namespace nurvo::library
