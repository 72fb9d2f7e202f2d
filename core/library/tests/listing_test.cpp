// The listing: probe results merged into the index, clips built from the scan, re-probes of
// entries changed meanwhile, index pruning and the JSON form.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json/parse.h"
#include "core/library/library.h"
#include "core/library/listing_json.h"
#include "core/library/state_json.h"
#include "core/library/thumbs.h"
#include "core/testing/captured_log.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// A probe that reads no container: what it learns is set per test, and it counts its calls.
struct FakeProbe {
    int calls = 0;
    std::uint32_t width = 1920;
    float fps = 59.94f;
    Retention retention = Retention::cache;

    ProbedClip operator()(const std::filesystem::path&, const ScanEntry& scanned) {
        ++calls;
        ProbedClip probed{scanned.name, {}, retention};
        probed.entry.bytes = scanned.bytes;
        probed.entry.modified_ms = scanned.modified_ms;
        probed.entry.width = width;
        probed.entry.height = 1080;
        probed.entry.fps = fps;
        probed.entry.duration_ms = 30'000;
        probed.entry.audio_tracks = 2;
        probed.entry.readable = scanned.bytes > 0;
        return probed;
    }
};

// The service's four steps, the probes done by `probe`.
Listing list(Library& library, FakeProbe& probe) {
    const FolderScan scan = scan_folder(library.clips_folder());
    std::vector<ProbedClip> probed;
    for (const ScanEntry& entry : library.entries_to_probe(scan.entries)) {
        probed.push_back(probe(library.clips_folder(), entry));
    }
    return library.listing(library.clips_folder(), scan, std::move(probed), std::ref(probe));
}

// The first listing probes both files, saves the index and counts the empty file as unreadable; an
// unchanged folder is then served from the index with the same stamp, and rewriting only one file
// makes only that file be probed again.
TEST(Listing, CachesProbesUntilTheFileChanges) {
    TempDir dir;
    write_file(dir / "Nurvo 2025-01-02 20-15-03 Game.mp4", "clip");
    write_file(dir / "empty.mp4", "");
    Library library(dir.path());
    FakeProbe probe;

    const Listing first = list(library, probe);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(first.scan.probed, 2u);
    EXPECT_EQ(first.scan.listed, 2u);
    EXPECT_EQ(first.scan.unreadable, 1u);
    EXPECT_EQ(first.scan.unreadable_names, std::vector<std::string>{"empty.mp4"});
    // A second Library over the same folder reads the index from disk, so this count shows that
    // the listing saved what it probed.
    EXPECT_EQ(Library(dir.path()).state().index.size(), 2u);  // saved

    const Listing second = list(library, probe);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(second.scan.probed, 0u);
    EXPECT_EQ(second.clips, first.clips);
    EXPECT_EQ(second.stamp, first.stamp);

    // The file grows from 0 to 10 bytes, so its index entry no longer matches the scan: only it is
    // probed again (calls go from 2 to 3), the stamp moves and the file now counts as readable.
    write_file(dir / "empty.mp4", "now longer");
    const Listing third = list(library, probe);
    EXPECT_EQ(probe.calls, 3);
    EXPECT_NE(third.stamp, first.stamp);
    EXPECT_EQ(third.scan.unreadable, 0u);
}

// A probe reporting an infinite rate still lists the clip, with fps 0 in the clip and 0.0 in the
// JSON text.
TEST(Listing, RateThatIsNotFiniteListsAsZero) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip");
    Library library(dir.path());
    FakeProbe probe;
    probe.fps = std::numeric_limits<float>::infinity();
    const Listing listing = list(library, probe);
    ASSERT_EQ(listing.clips.size(), 1u);
    EXPECT_EQ(listing.clips[0].fps, 0.0f);
    EXPECT_NE(to_json(listing).find(R"("fps":0.0,)"), std::string::npos);
}

// One clip gathers its title from the file name, favourite, collection and markers from the state,
// size and picture from the folder, and the probed width from the probe.
TEST(Listing, FillsTheClipFromNameIndexStateAndPictures) {
    TempDir dir;
    const std::string id = "Nurvo 2025-01-02 20-15-03 Game.MP4";
    write_file(dir / id, "clip bytes");
    Library library(dir.path());
    ASSERT_TRUE(library.set_favorite({id}, Change::add).has_value());
    // The same id given twice still puts the clip in this collection once; the empty "Other"
    // collection is listed but is not among the clip's collections.
    ASSERT_TRUE(library.create_collection("Best", {id, id}).has_value());
    ASSERT_TRUE(library.create_collection("Other", {}).has_value());
    // Markers given out of order come back sorted, 5000 and 1000 as 1000 and 5000.
    ASSERT_TRUE(library.set_markers(id, {5000, 1000}).has_value());
    FakeProbe probe;

    Listing listing = list(library, probe);
    ASSERT_EQ(listing.clips.size(), 1u);
    LibraryClip clip = listing.clips[0];
    EXPECT_EQ(clip.title, "Nurvo 2025-01-02 20-15-03 Game");
    EXPECT_TRUE(clip.auto_named);
    EXPECT_TRUE(clip.favorite);
    EXPECT_EQ(clip.collections, std::vector<std::string>{listing.collections[0].id});
    EXPECT_EQ(clip.markers, (std::vector<std::uint64_t>{1000, 5000}));
    EXPECT_EQ(clip.width, 1920u);
    // 10 is the length of "clip bytes", copied from the scan through the probe.
    EXPECT_EQ(clip.bytes, 10u);
    EXPECT_EQ(listing.collections.size(), 2u);
    EXPECT_FALSE(clip.thumb.has_value());

    // Once a picture is saved for the clip, the next listing sets thumb to the same value as
    // thumb_key.
    ASSERT_TRUE(save_thumbnail(dir.path(), id, std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
    listing = list(library, probe);
    EXPECT_EQ(listing.clips[0].thumb, clip.thumb_key);
    EXPECT_EQ(listing.clips[0].thumb_key, clip.thumb_key);
    // A changed file has a new key and no picture yet.
    write_file(dir / id, "other clip bytes");
    listing = list(library, probe);
    EXPECT_NE(listing.clips[0].thumb_key, clip.thumb_key);
    EXPECT_FALSE(listing.clips[0].thumb.has_value());
}

// The index entry is placed by hand with bytes 4 and no modification time, so it never matches the
// scan and every listing probes; the probe fills no kind, game or recording time, yet they survive
// both the rename and each probe.
TEST(Listing, ARenamedClipKeepsKindGameAndRecordingTime) {
    TempDir dir;
    const std::string old_id = "Nurvo 2025-01-02 20-15-03 Game.mp4";
    write_file(dir / old_id, "clip");
    Library library(dir.path());
    FakeProbe probe;
    // What the name-reading probe put into the index for the old name.
    State& state = library.state();
    IndexEntry named;
    named.kind = ClipKind::clip;
    named.game = "Game";
    named.recorded = "2025-01-02T20:15:03";
    named.bytes = 4;
    state.index[old_id] = named;

    std::filesystem::rename(dir / old_id, dir / "Final.mp4");
    ASSERT_TRUE(library.rename_clip(old_id, "Final.mp4").has_value());
    // Round one probes because the modification time differs; round two probes because the file
    // was rewritten to 12 bytes, hence two calls in all.
    for (int round = 0; round < 2; ++round) {
        const Listing listing = list(library, probe);  // probes: the size or time differ
        ASSERT_EQ(listing.clips.size(), 1u);
        const LibraryClip& clip = listing.clips[0];
        EXPECT_FALSE(clip.auto_named);
        EXPECT_EQ(clip.kind, ClipKind::clip);
        EXPECT_EQ(clip.game, "Game");
        EXPECT_EQ(clip.recorded, "2025-01-02T20:15:03");
        write_file(dir / "Final.mp4", "changed clip");  // and again after the file changes
    }
    EXPECT_EQ(probe.calls, 2);
}

// The cached entry matches the scan in size and time, so nothing is probed, yet the listed game
// drops the " (trim)" suffix.
TEST(Listing, AnExportCachedWithItsSuffixInTheGameListsTheGameAlone) {
    TempDir dir;
    const std::string id = "Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (trim).mp4";
    write_file(dir / id, "clip");
    Library library(dir.path());
    FakeProbe probe;
    // An index entry written when the suffix still counted as part of the game.
    IndexEntry cached;
    cached.kind = ClipKind::clip;
    cached.game = "Counter-Strike 2 (trim)";
    cached.recorded = "2026-12-15T07:04:10";
    cached.bytes = 4;
    // The time is taken from a real scan of the file so that the entry matches and the listing
    // trusts it without a probe.
    cached.modified_ms = scan_folder(dir.path()).entries.at(0).modified_ms;
    cached.readable = true;
    library.state().index[id] = cached;

    const Listing listing = list(library, probe);
    ASSERT_EQ(listing.clips.size(), 1u);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(listing.clips[0].game, "Counter-Strike 2");
}

TEST(Listing, ReprobesAnEntryChangedMeanwhileWithoutCachingIt) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip");
    Library library(dir.path());
    FakeProbe probe;
    list(library, probe);
    ASSERT_EQ(probe.calls, 1);

    // The file changes between the probes and the listing; another listing caches the new
    // file's entry meanwhile, so the entry no longer matches the older scan.
    const FolderScan scan = scan_folder(dir.path());
    // Right after the first listing the index matches this scan, so nothing needs a probe and the
    // list of results handed in below stays empty.
    const auto to_probe = library.entries_to_probe(scan.entries);
    EXPECT_TRUE(to_probe.empty());
    // The file grows to 13 bytes and a listing with another probe caches an entry of width 640 for
    // it.
    write_file(dir / "a.mp4", "a longer clip");
    FakeProbe other;
    other.width = 640;
    list(library, other);
    const IndexEntry cached = library.state().index.at("a.mp4");

    probe.width = 1280;
    // The old scan still says 4 bytes while the index now holds the 13-byte entry, so the listing
    // calls the probe itself: the clip shows width 1280 and the 4 bytes of the old scan entry, and
    // the index keeps the other listing's entry untouched.
    const Listing listing = library.listing(dir.path(), scan, {}, std::ref(probe));
    EXPECT_EQ(probe.calls, 2);
    ASSERT_EQ(listing.clips.size(), 1u);
    EXPECT_EQ(listing.clips[0].width, 1280u);
    EXPECT_EQ(listing.clips[0].bytes, 4u);
    EXPECT_EQ(library.state().index.at("a.mp4"), cached);
}

// A result marked for this listing only is listed as it is, but not stored, so the next listing
// with a cacheable result probes again.
TEST(Listing, KeepsAFailureOfTheMomentOutOfTheIndex) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip");
    Library library(dir.path());
    FakeProbe probe;
    probe.retention = Retention::this_listing;
    probe.width = 0;
    const Listing listing = list(library, probe);
    EXPECT_EQ(probe.calls, 1);  // the passing result is used, not probed again
    EXPECT_EQ(listing.clips.at(0).width, 0u);
    EXPECT_TRUE(library.state().index.empty());
    probe.retention = Retention::cache;
    list(library, probe);
    EXPECT_EQ(probe.calls, 2);
}

// The index is filled with max_index_entries entries for files that are not in the folder; with
// kept.mp4 it passes the limit, and pruning keeps only entries for scanned files while favourites
// of pruned ids stay.
TEST(Listing, PrunesTheIndexAboveItsLimit) {
    TempDir dir;
    write_file(dir / "kept.mp4", "clip");
    Library library(dir.path());
    State& state = library.state();
    for (std::size_t i = 0; i < max_index_entries; ++i) {
        state.index[fmt::format("gone {}.mp4", i)] = IndexEntry{};
    }
    ASSERT_TRUE(library.set_favorite({"gone 1.mp4"}, Change::add).has_value());
    FakeProbe probe;
    list(library, probe);  // 100,001 entries with the new one
    EXPECT_EQ(library.state().index.size(), 1u);
    EXPECT_TRUE(library.state().index.contains("kept.mp4"));
    EXPECT_TRUE(library.state().favorites.contains("gone 1.mp4"));
    // The pruned index is also what was saved.
    EXPECT_EQ(Library(dir.path()).state().index.size(), 1u);

    // At the limit nothing is pruned.
    for (std::size_t i = 0; i + 1 < max_index_entries; ++i) {
        library.state().index[fmt::format("gone {}.mp4", i)] = IndexEntry{};
    }
    list(library, probe);
    EXPECT_EQ(library.state().index.size(), max_index_entries);
}

// When the index cannot be written the listing still returns its clips, and a warning is logged
// under the library's target.
TEST(Listing, WarnsWhenTheIndexCannotBeSaved) {
    CapturedLog& log = CapturedLog::fresh();
    TempDir dir;
    write_file(dir / "a.mp4", "clip");
    std::filesystem::create_directories(dir / "library.json.tmp" / "x");  // blocks the save
    Library library(dir.path());
    FakeProbe probe;
    const Listing listing = list(library, probe);
    EXPECT_EQ(listing.clips.size(), 1u);
    bool warned = false;
    // Any one matching record is enough; other records may come before or after it.
    for (const auto& record : log.records()) {
        warned = warned || (record.level == log::Level::warn && record.target == log_target &&
                            record.message.starts_with("cannot save the library index: "));
    }
    EXPECT_TRUE(warned);
    EXPECT_TRUE(library.state().index.contains("a.mp4"));  // kept for the next save
}

TEST(ListingJson, WritesEveryKeyInOrder) {
    Listing listing;
    listing.dir = "C:\\Clips";
    listing.stamp = "00000000000000ff";
    LibraryClip clip;
    // The quote in the id checks that strings are escaped as \" in the output.
    clip.id = clip.file_name = "a\"b.mp4";
    clip.title = "a\"b";
    clip.kind = ClipKind::session;
    clip.modified = 1'735'848'903;
    clip.bytes = 1'048'576;
    clip.fps = 29.97f;
    clip.thumb_key = "a1c04afd0ebdb15f";
    clip.collections = {"c1"};
    clip.markers = {1000};
    listing.clips.push_back(clip);
    clip.fps = std::numeric_limits<float>::quiet_NaN();  // no listing makes one; null if given
    clip.game = "G";
    clip.thumb = "a1c04afd0ebdb15f";
    clip.markers.clear();
    listing.clips.push_back(clip);
    listing.collections.push_back(Collection{"c1", "Best", {"a\"b.mp4"}, 5, 6});
    listing.scan.dir = "C:\\Clips";
    listing.scan.exists = true;
    listing.scan.other_video_names = {"x.mkv"};
    listing.scan.truncated = true;

    // Both clips share these keys, so the text is built once and spliced into each clip.
    const std::string clip_tail =
        R"("file_name":"a\"b.mp4","title":"a\"b","auto_named":false,"kind":"session",)";
    // Unset game and recording time are written as null, unset numbers as 0, the first rate as
    // 29.97, the NaN rate as null, and every scan key follows in a fixed order.
    const std::string expected =
        R"({"dir":"C:\\Clips","clips":[{"id":"a\"b.mp4",)" + clip_tail +
        R"("game":null,"recorded":null,"modified":1735848903,"bytes":1048576,"duration_ms":0,)"
        R"("width":0,"height":0,"fps":29.97,"audio_tracks":0,"readable":true,"favorite":false,)"
        R"("collections":["c1"],"thumb":null,"thumb_key":"a1c04afd0ebdb15f","markers":[1000]},)"
        R"({"id":"a\"b.mp4",)" +
        clip_tail +
        R"("game":"G","recorded":null,"modified":1735848903,"bytes":1048576,"duration_ms":0,)"
        R"("width":0,"height":0,"fps":null,"audio_tracks":0,"readable":true,"favorite":false,)"
        R"("collections":["c1"],"thumb":"a1c04afd0ebdb15f","thumb_key":"a1c04afd0ebdb15f",)"
        R"("markers":[]}],"collections":[{"id":"c1","name":"Best","clips":["a\"b.mp4"],)"
        R"("created":5,"updated":6}],"stamp":"00000000000000ff","scan":{"dir":"C:\\Clips",)"
        R"("exists":true,"error":null,"entries":0,"mp4":0,"listed":0,"other_videos":0,)"
        R"("other_video_names":["x.mkv"],"unreadable":0,"unreadable_names":[],"errors":[],)"
        R"("probed":0,"truncated":true,"took_ms":0}})";
    EXPECT_EQ(to_json(listing), expected);

    // A FolderScan is written with its report first and its entries last, and a negative
    // modification time such as -1 keeps its sign.
    FolderScan scan;
    scan.report.error = "cannot read x: y";
    scan.entries = {{"a.mp4", 3, -1}};
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    write_json(writer, scan);
    EXPECT_TRUE(
        out.starts_with(R"({"report":{"dir":"","exists":false,"error":"cannot read x: y",)"))
        << out;
    EXPECT_TRUE(out.ends_with(R"("entries":[{"name":"a.mp4","bytes":3,"modified_ms":-1}]})"))
        << out;
}

// The fps text of a clip is the shortest that reads back, as a double rounded to single
// precision, to the same float: checked by Python for chosen values and random bit patterns.
TEST(ListingJson, FpsTextIsTheShortestThatReadsBackAsTheSameFloat) {
    // Chosen rates, ranges and values with known rounding traps come first; random bit patterns
    // fill the rest up to 20,000.
    std::vector<float> values = {60.0f,
                                 29.97f,
                                 59.94f,
                                 23.976f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 16777217.0f,
                                 -0.0f,
                                 std::bit_cast<float>(0x4c800003u),  // 67108890, not 67108888
                                 std::bit_cast<float>(0x15ae43fdu),  // 7.038531e-26 reads wrong
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 1e-5f,
                                 1e15f,
                                 1e16f};
    // The fixed seed gives the same random values on every run, so a failure can be repeated.
    std::mt19937 engine(20260307);
    while (values.size() < 20'000) {
        // Any 32-bit pattern is taken as a float; only finite ones are kept, so every value here
        // is written as a number.
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(engine()));
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    std::string lines;
    LibraryClip clip;
    for (const float value : values) {
        clip.fps = value;
        std::string text;
        json::Writer writer(text, json::Layout::compact);
        write_json(writer, clip);
        // The text starts after the six characters of "fps": and runs up to the next comma.
        const std::size_t start = text.find(R"("fps":)") + 6;
        const std::string number = text.substr(start, text.find(',', start) - start);
        // Our own reader gives the same bits back.
        const auto tree = json::parse(number, json::Form::pipe);
        ASSERT_TRUE(tree.has_value()) << number;
        float back = 0.0f;
        ASSERT_TRUE(read_fps(*tree, json::Form::pipe, back).has_value()) << number;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value))
            << number;
        // Each line holds the eight hex digits of the float's bits and the text written for it,
        // the form the Python script reads.
        lines += fmt::format("{:08x} {}\n", std::bit_cast<std::uint32_t>(value), number);
    }
    TempDir dir;
    write_file(dir / "fps.txt", lines);
    const auto checked = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "core/library/tests/check_fps_texts.py",
        {(dir / "fps.txt").string()});
    // Without a usable python3 the check is skipped, after the round trip through the library's
    // own reader has already passed above.
    if (!checked) {
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(checked->exit_code, 0) << checked->output;
    // The script prints "ok" and the number of lines it checked, which must be every value
    // written.
    EXPECT_EQ(checked->output, fmt::format("ok {}\n", values.size()));
}

}  // namespace
}  // namespace nurvo::library
