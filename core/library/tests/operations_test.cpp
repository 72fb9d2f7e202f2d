// The operations that change favourites, collections, markers and clip ids.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/library/library.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;
using Ids = std::vector<std::string>;

// symlink_status makes a link count as present even when its target is gone, and the error_code
// form reports false instead of throwing when the status cannot be read.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The state as the next reader of the file sees it.
State reloaded(const Library& library) {
    // A fresh Library reads only the saved file, so what it holds is what was written, not what
    // sits in memory.
    Library fresh(library.clips_folder());
    return fresh.state();
}

// Builds the long names used against the sixty-character limit.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Deleting c1 does not free its number: the next collection is c2, and a later Library over the
// same folder goes on with c3.
TEST(LibraryOperations, CollectionIdsAreNeverReused) {
    TempDir dir;
    Library library(dir.path());
    auto first = library.create_collection("Best", {});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->id, "c1");
    ASSERT_TRUE(library.delete_collection("c1"));
    auto second = library.create_collection("Best", {});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->id, "c2");
    // Create, delete and create each count as one change.
    EXPECT_EQ(library.change_count(), 3u);

    // The counter is stored: a new Library over the same folder goes on from it.
    Library later(dir.path());
    EXPECT_EQ(later.create_collection("Later", {})->id, "c3");
}

// Runs of blanks collapse and ends are trimmed, so "  Road \t trip  " becomes "Road trip"; "bad"
// has no clip extension and ".x.mp4" starts with a dot, so both are dropped, while the second
// b.mp4 is kept once at its first place and c.MP4 is accepted.
TEST(LibraryOperations, CreateCollectionCleansTheNameAndKeepsValidIdsOnce) {
    TempDir dir;
    Library library(dir.path());
    const std::int64_t before = now_unix_seconds();
    auto made = library.create_collection("  Road \t trip  ",
                                          {"b.mp4", "bad", "a.mp4", "b.mp4", ".x.mp4", "c.MP4"});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "Road trip");
    EXPECT_EQ(made->clips, (Ids{"b.mp4", "a.mp4", "c.MP4"}));
    EXPECT_GE(made->created, before);
    EXPECT_EQ(made->created, made->updated);
    ASSERT_EQ(reloaded(library).collections.size(), 1u);
    EXPECT_EQ(reloaded(library).collections[0], *made);
}

// Names made only of blanks or control characters such as \x01 and \x7F are refused before
// anything changes: no change is counted, next_collection stays 0 and no file is written.
TEST(LibraryOperations, EmptyNameTouchesNothing) {
    TempDir dir;
    Library library(dir.path());
    for (std::string_view name : {"", "   ", " \x01\t\x7F "}) {
        auto made = library.create_collection(name, {"a.mp4"});
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().message, "the name can't be empty");
    }
    EXPECT_EQ(library.state().next_collection, 0u);
    EXPECT_TRUE(library.state().collections.empty());
    EXPECT_EQ(library.change_count(), 0u);
    EXPECT_FALSE(present(dir / "library.json"));

    // Renaming to a blank name is refused too; the count stays at the 1 from the create.
    ASSERT_TRUE(library.create_collection("x", {}));
    auto renamed = library.rename_collection("c1", " \t ");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().message, "the name can't be empty");
    EXPECT_EQ(library.change_count(), 1u);
}

// The limit counts characters, not bytes: sixty four-byte emoji are kept whole, and a sixty-first
// character is dropped.
TEST(LibraryOperations, NamesAreCutToSixtyCharacters) {
    TempDir dir;
    Library library(dir.path());
    EXPECT_EQ(library.create_collection(repeat("x", 70), {})->name, repeat("x", 60));
    const std::string emoji = repeat("\U0001F600", 60);
    EXPECT_EQ(library.create_collection(emoji, {})->name, emoji);
    EXPECT_EQ(library.rename_collection("c1", emoji + "!")->name, emoji);
}

TEST(LibraryOperations, RenameAndDeleteFindCollectionsById) {
    TempDir dir;
    Library library(dir.path());
    ASSERT_TRUE(library.create_collection("One", {}));
    // Clearing the time lets the rename's fresh stamp show as greater than zero.
    library.state().collections[0].updated = 0;

    auto renamed = library.rename_collection("c1", "Uno");
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->name, "Uno");
    EXPECT_GT(renamed->updated, 0);
    EXPECT_EQ(reloaded(library).collections[0].name, "Uno");

    const std::uint64_t count = library.change_count();
    // Ids match exactly and by case, so "C1" and "" are not found, and none of the three refused
    // calls counts as a change.
    for (std::string_view missing : {"c2", "C1", ""}) {
        EXPECT_EQ(library.rename_collection(missing, "x").error().message,
                  fmt::format("collection not found: {}", missing));
        EXPECT_EQ(library.delete_collection(missing).error().message,
                  fmt::format("collection not found: {}", missing));
        EXPECT_EQ(library.set_collection_clips(missing, {}, Change::add).error().message,
                  fmt::format("collection not found: {}", missing));
    }
    EXPECT_EQ(library.change_count(), count);

    // Delete removes every collection with the id (only an edited file can hold two).
    library.state().collections.push_back(library.state().collections[0]);
    ASSERT_TRUE(library.delete_collection("c1"));
    EXPECT_TRUE(reloaded(library).collections.empty());
}

// Even an empty add counts as a change and writes the file.
TEST(LibraryOperations, FavouritesSkipInvalidIdsAndAlwaysSave) {
    TempDir dir;
    Library library(dir.path());
    ASSERT_TRUE(library.set_favorite({}, Change::add));
    EXPECT_EQ(library.change_count(), 1u);
    EXPECT_TRUE(present(dir / "library.json"));

    // "../x.mp4" and "a.txt" are not valid clip ids and are dropped without an error.
    ASSERT_TRUE(library.set_favorite({"b.mp4", "a.mp4", "../x.mp4", "a.txt"}, Change::add));
    EXPECT_EQ(reloaded(library).favorites, (std::set<std::string>{"a.mp4", "b.mp4"}));
    // Removing an id that is not a favourite is no error; three calls make three changes.
    ASSERT_TRUE(library.set_favorite({"a.mp4", "never.mp4"}, Change::remove));
    EXPECT_EQ(reloaded(library).favorites, (std::set<std::string>{"b.mp4"}));
    EXPECT_EQ(library.change_count(), 3u);
}

// Adding appends only valid ids not yet in the collection, so "bad" is dropped, a.mp4 stays where
// it was and b.mp4 is added once.
TEST(LibraryOperations, CollectionClipsAddOnceRemoveAllAndAlwaysStampTheTime) {
    TempDir dir;
    Library library(dir.path());
    ASSERT_TRUE(library.create_collection("Mix", {"a.mp4"}));
    auto added =
        library.set_collection_clips("c1", {"b.mp4", "a.mp4", "bad", "b.mp4"}, Change::add);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->clips, (Ids{"a.mp4", "b.mp4"}));

    // A duplicate placed by hand shows that removal drops every copy of the id.
    library.state().collections[0].clips.push_back("a.mp4");  // listed twice
    auto removed = library.set_collection_clips("c1", {"a.mp4"}, Change::remove);
    EXPECT_EQ(removed->clips, (Ids{"b.mp4"}));

    // Removing what is not there still counts, saves and stamps the time.
    library.state().collections[0].updated = 0;
    const std::uint64_t count = library.change_count();
    auto unchanged = library.set_collection_clips("c1", {"z.mp4"}, Change::remove);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->clips, (Ids{"b.mp4"}));
    EXPECT_GT(unchanged->updated, 0);
    EXPECT_EQ(library.change_count(), count + 1);
    EXPECT_EQ(reloaded(library).collections[0].updated, unchanged->updated);
}

TEST(LibraryOperations, CopyCollectionsFollowsTheSource) {
    TempDir dir;
    Library library(dir.path());
    ASSERT_TRUE(library.create_collection("Has source", {"src.mp4"}));
    ASSERT_TRUE(library.create_collection("Has both", {"src.mp4", "new.mp4"}));
    ASSERT_TRUE(library.create_collection("Other", {"x.mp4"}));
    for (Collection& c : library.state().collections) {
        c.updated = 0;
    }
    const std::uint64_t count = library.change_count();

    // A target that is not a valid clip id is refused before anything is counted.
    EXPECT_EQ(library.copy_collections("src.mp4", "new.txt").error().message,
              "invalid clip id: new.txt");
    EXPECT_EQ(library.change_count(), count);

    // A source in no collection changes nothing and saves nothing.
    std::filesystem::remove(dir / "library.json");
    ASSERT_TRUE(library.copy_collections("lonely.mp4", "new.mp4"));
    EXPECT_EQ(library.change_count(), count);
    EXPECT_FALSE(present(dir / "library.json"));

    // Only a collection holding the source but not the target changes: the first gains new.mp4 and
    // a new time, the second already has both and keeps time 0, and the third lacks the source;
    // the whole copy counts as one change.
    ASSERT_TRUE(library.copy_collections("src.mp4", "new.mp4"));
    EXPECT_EQ(library.change_count(), count + 1);
    const State state = reloaded(library);
    EXPECT_EQ(state.collections[0].clips, (Ids{"src.mp4", "new.mp4"}));
    EXPECT_GT(state.collections[0].updated, 0);
    EXPECT_EQ(state.collections[1].clips, (Ids{"src.mp4", "new.mp4"}));
    EXPECT_EQ(state.collections[1].updated, 0);
    EXPECT_EQ(state.collections[2].clips, (Ids{"x.mp4"}));
    EXPECT_EQ(state.collections[2].updated, 0);
}

// Forgetting strips the id from favourites, from every place in every collection, from the index
// and from the markers, while other clips' state stays.
TEST(LibraryOperations, ForgettingRemovesEveryTrace) {
    TempDir dir;
    Library library(dir.path());
    State& state = library.state();
    state.favorites = {"gone.mp4", "kept.mp4"};
    state.collections.push_back(Collection{"c1", "A", {"gone.mp4", "kept.mp4", "gone.mp4"}, 5, 5});
    state.collections.push_back(Collection{"c2", "B", {"gone.mp4"}, 5, 5});
    state.index["gone.mp4"] = IndexEntry{};
    state.index["kept.mp4"] = IndexEntry{};
    state.markers["gone.mp4"] = {1};

    // An empty list changes nothing, counts nothing and writes no file.
    library.forget_clips({});
    EXPECT_EQ(library.change_count(), 0u);
    EXPECT_FALSE(present(dir / "library.json"));

    // The invalid id is ignored; both copies of gone.mp4 leave c1, and c2 stays although it is now
    // empty.
    library.forget_clips({"gone.mp4", "not even an id"});
    EXPECT_EQ(library.change_count(), 1u);
    const State after = reloaded(library);
    EXPECT_EQ(after.favorites, (std::set<std::string>{"kept.mp4"}));
    EXPECT_EQ(after.collections[0].clips, (Ids{"kept.mp4"}));
    EXPECT_TRUE(after.collections[1].clips.empty());
    EXPECT_EQ(after.collections[0].updated, 5) << "forgetting does not stamp collections";
    EXPECT_EQ(after.index.count("gone.mp4"), 0u);
    EXPECT_EQ(after.index.count("kept.mp4"), 1u);
    EXPECT_TRUE(after.markers.empty());
}

// Renaming moves the favourite, each occurrence in collections, the index entry and the markers to
// the new id in one change, and leaves collection times unstamped.
TEST(LibraryOperations, RenamedClipTakesItsWholeStateAlong) {
    TempDir dir;
    Library library(dir.path());
    State& state = library.state();
    state.favorites = {"old.mp4"};
    state.collections.push_back(Collection{"c1", "A", {"x.mp4", "old.mp4", "old.mp4"}, 5, 5});
    IndexEntry entry;
    entry.kind = ClipKind::clip;
    entry.game = "Hollow Peak";
    entry.recorded = "2025-01-02T20:15:03";
    state.index["old.mp4"] = entry;
    // The stale entry under the new name is replaced by the entry moved from the old one.
    state.index["new.mp4"] = IndexEntry{};  // stale: the new name had no file
    state.markers["old.mp4"] = {5, 10};

    ASSERT_TRUE(library.rename_clip("old.mp4", "new.mp4"));
    const State after = reloaded(library);
    EXPECT_EQ(after.favorites, (std::set<std::string>{"new.mp4"}));
    EXPECT_EQ(after.collections[0].clips, (Ids{"x.mp4", "new.mp4", "new.mp4"}));
    EXPECT_EQ(after.collections[0].updated, 5);
    EXPECT_EQ(after.index.count("old.mp4"), 0u);
    EXPECT_EQ(after.index.at("new.mp4"), entry);
    EXPECT_EQ(after.markers.count("old.mp4"), 0u);
    EXPECT_EQ(after.markers.at("new.mp4"), (std::vector<std::uint64_t>{5, 10}));
    EXPECT_EQ(library.change_count(), 1u);
}

// Markers are stored sorted, an empty list removes the clip's key, and an id that is not a clip
// file is refused.
TEST(LibraryOperations, MarkersAreSortedAndEmptyMeansNone) {
    TempDir dir;
    Library library(dir.path());
    ASSERT_TRUE(library.set_markers("a.mp4", {3000, 1000, 2000}));
    EXPECT_EQ(reloaded(library).markers.at("a.mp4"),
              (std::vector<std::uint64_t>{1000, 2000, 3000}));
    ASSERT_TRUE(library.set_markers("a.mp4", {}));
    EXPECT_TRUE(reloaded(library).markers.empty());

    auto refused = library.set_markers("a.mp4.part", {1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "not a clip: a.mp4.part");
    // Two changes: the refused call is not counted.
    EXPECT_EQ(library.change_count(), 2u);
}

TEST(LibraryOperations, FailedSavesAreReportedAndTheChangeStaysInMemory) {
    CapturedLog& log = CapturedLog::fresh();
    TempDir dir;
    // No clips folder exists yet, so the Library starts from the default state.
    Library library(dir / "clips");
    EXPECT_EQ(library.state(), State{});
    // A plain file at the folder's path keeps the folder from being made, so every save below
    // fails.
    write_file(dir / "clips", "");  // the folder cannot be made

    // The save fails and the caller gets the error, yet the favourite stays in memory and the
    // change is counted.
    auto favourite = library.set_favorite({"a.mp4"}, Change::add);
    ASSERT_FALSE(favourite.has_value());
    EXPECT_TRUE(favourite.error().message.starts_with("cannot save the library: "))
        << favourite.error().message;
    EXPECT_EQ(library.state().favorites.count("a.mp4"), 1u);

    auto made = library.create_collection("x", {});
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().message.starts_with("cannot save the library: "));
    EXPECT_EQ(library.state().collections.size(), 1u);
    EXPECT_EQ(library.change_count(), 2u);

    // Forgetting reports nothing to the caller: the failure goes to the log.
    library.forget_clips({"a.mp4"});
    EXPECT_EQ(library.change_count(), 3u);
    const auto records = log.records();
    // Only the forget failure is logged: the two failures returned to the caller add no record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::warn);
    EXPECT_EQ(records[0].target, "nurvo_core::library");
    EXPECT_TRUE(records[0].message.starts_with("cannot save the library: ")) << records[0].message;
}

}  // namespace
}  // namespace nurvo::library
