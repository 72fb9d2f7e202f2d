// The listing over real files, probed by the clip probe.
#include "mux/probe/listing_probe.h"

#include <gtest/gtest.h>

#include "core/library/library.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::source_dir;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Scans the clips folder and probes only the entries the library asks for. It then builds the
// listing from those results, also passing probe_scanned itself to listing.
Listing list(Library& library) {
    const FolderScan scan = scan_folder(library.clips_folder());
    std::vector<ProbedClip> probed;
    for (const ScanEntry& entry : library.entries_to_probe(scan.entries)) {
        probed.push_back(probe_scanned(library.clips_folder(), entry));
    }
    return library.listing(library.clips_folder(), scan, std::move(probed), probe_scanned);
}

TEST(ListingProbe, ListsRealAndBrokenClips) {
    TempDir dir;
    const std::string good = "Nurvo 2025-01-02 20-15-03 Game.mp4";
    std::filesystem::copy_file(source_dir() / "testdata" / "media" / "two_audio.mp4",
                               dir.path() / os::path_from_utf8(good));
    // A text file under an .mp4 name reads as invalid data, so it is cached as unreadable and
    // should appear in unreadable_names.
    write_file(dir / "broken.mp4", "not a movie");
    Library library(dir.path());

    const Listing listing = list(library);
    ASSERT_EQ(listing.clips.size(), 2u);
    // On the first listing neither file is in the index yet, so both are probed.
    EXPECT_EQ(listing.scan.probed, 2u);
    EXPECT_EQ(listing.scan.unreadable_names, std::vector<std::string>{"broken.mp4"});
    for (const LibraryClip& clip : listing.clips) {
        if (clip.id == good) {
            EXPECT_TRUE(clip.readable);
            EXPECT_GT(clip.width, 0u);
            EXPECT_EQ(clip.audio_tracks, 2);
            EXPECT_EQ(clip.kind, ClipKind::clip);
            EXPECT_EQ(clip.game, "Game");
        } else {
            EXPECT_FALSE(clip.readable);
        }
    }
    // Both results are the files' own: cached, so nothing is probed again.
    EXPECT_EQ(library.state().index.size(), 2u);
    EXPECT_EQ(list(library).scan.probed, 0u);
}

TEST(ListingProbe, AFileGoneBeforeItsProbeIsNotCached) {
    TempDir dir;
    // The folder is empty, so the probe fails at the OS level and is kept for this listing only,
    // while the name and bytes still pass through unchanged.
    const ProbedClip probed = probe_scanned(dir.path(), ScanEntry{"gone.mp4", 5, 6});
    EXPECT_EQ(probed.retention, Retention::this_listing);
    EXPECT_EQ(probed.id, "gone.mp4");
    EXPECT_EQ(probed.entry.bytes, 5u);
}

}  // namespace
}  // namespace nurvo::library
