/*
 * Tests the clip library's actions on a bench daemon that runs over a fake platform. It covers the
 * folder check, which refuses actions once the clips folder setting changes and lifts the refusal
 * at the next listing. It also covers thumbnail lookup, a store that follows a configured folder
 * when it comes back, renaming with its numbering and kept marks, deletion through the platform's
 * recycle bin, and how listings are logged. Each test builds a fresh LibraryBench, writes files
 * into its folders and compares results, folder contents and the service log lines captured by
 * CapturedLog::fresh(). Some checks read library.json through a Python script and stop early when
 * Python is absent.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "core/testing/captured_log.h"
#include "core/testing/python.h"
#include "media/desktop/desktop_texts.h"
#include "service/library/clip_library.h"
#include "service/tests/library_test_support.h"

namespace nurvo::service::library {
namespace {

using media::testing::PlatformCall;
using media::testing::PlatformScript;
using nurvo::testing::CapturedLog;
using nurvo::testing::read_file;
using nurvo::testing::source_dir;
using nurvo::testing::write_file;
using testing::files_in;
using testing::LibraryBench;
using testing::service_lines;
using Files = std::map<std::string, std::string>;

// Gives the error message of a failed Result, or "(no error)" for a success. An EXPECT_EQ on a
// call that wrongly succeeds then shows a readable mismatch instead of calling error() on a value.
std::string error_of(const auto& result) {
    return result ? std::string("(no error)") : result.error().message;
}

// An action uses the folder from the setting only while it is the same folder the last listing
// scanned. A changed setting refuses clip_path, rename and delete_clips until list runs again.
// Imports are not checked against the listing.
TEST(LibraryFolderCheck, ActionsFollowTheFolderTheLastListingUsed) {
    LibraryBench bench;
    Daemon& daemon = *bench.daemon;
    write_file(bench.clips / "a.mp4", "A");
    // Nothing listed yet: the folder in effect is accepted.
    EXPECT_EQ(daemon.library().clips_dir_checked().value_or(""), bench.clips);
    EXPECT_EQ(daemon.library().clip_path("a.mp4").value_or(""), bench.clips / "a.mp4");
    (void)daemon.library().list();
    EXPECT_TRUE(daemon.library().clip_path("a.mp4").has_value());

    const std::filesystem::path other = bench.data / "Other";
    std::filesystem::create_directories(other);
    // The setting now names another existing folder, while the listed folder stays bench.clips.
    daemon.settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = os::path_to_utf8(other); });
    CapturedLog& log = CapturedLog::fresh();
    EXPECT_EQ(error_of(daemon.library().clip_path("a.mp4")), folder_changed_text);
    EXPECT_EQ(error_of(daemon.library().rename("a.mp4", "b")), folder_changed_text);
    // Every id fails with the folder text, even gone.mp4, which never existed. The folder check
    // comes before any id is looked at, and nothing reaches the recycle bin.
    const DeleteOutcome deleted = daemon.library().delete_clips({"a.mp4", "gone.mp4"});
    EXPECT_TRUE(deleted.deleted.empty());
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a.mp4", std::string(folder_changed_text)},
        {"gone.mp4", std::string(folder_changed_text)}};
    EXPECT_EQ(deleted.failed, refused);
    EXPECT_TRUE(bench.platform->calls_of("move_to_recycle_bin").empty());
    const std::string refusal = fmt::format(
        "davive::library_actions WARN library: action refused, the clips folder changed from {} "
        "to {}",
        bench.folder_text(), os::path_to_utf8(other));
    const auto lines = service_lines(log);
    // Three refused actions give exactly three refusal warnings, one for each action, not one for
    // each id passed to delete_clips.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 3);
    EXPECT_EQ(files_in(bench.clips), (Files{{"a.mp4", "A"}}));

    // Imports go to the folder in effect, refused or not.
    write_file(bench.data / "new.mp4", "N");
    // The import lands in the new folder even though listed actions are refused there.
    EXPECT_EQ(daemon.library().import({bench.data / "new.mp4"}, "").imported,
              std::vector<std::string>{"new.mp4"});
    EXPECT_EQ(files_in(other), (Files{{"new.mp4", "N"}}));

    // The next listing lifts the refusal.
    EXPECT_EQ(daemon.library().list().clips.size(), 1U);
    EXPECT_EQ(daemon.library().clip_path("new.mp4").value_or(""), other / "new.mp4");
}

// Compares folders as paths, not as text: a trailing "/./" names the same folder, so the check
// still passes after the listing.
TEST(LibraryFolderCheck, TheSameFolderWrittenDifferentlyIsAccepted) {
    LibraryBench bench;
    Daemon& daemon = *bench.daemon;
    (void)daemon.library().list();
    daemon.settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = bench.folder_text() + "/./"; });
    EXPECT_TRUE(daemon.library().clips_dir_checked().has_value());
}

// Resolves a key to its picture under thumbs in the store's folder, but only when that file
// exists. A key given with an extension and a key that climbs out of thumbs both find nothing.
TEST(LibraryThumbPath, FindsOnlyExistingPicturesOfTheStoresFolder) {
    LibraryBench bench;
    std::filesystem::create_directories(bench.clips / "thumbs");
    write_file(bench.clips / "thumbs" / "a1c04afd0ebdb15f.jpg", "jpeg");
    EXPECT_EQ(bench.daemon->library().thumb_path("a1c04afd0ebdb15f").value_or(""),
              bench.clips / "thumbs" / "a1c04afd0ebdb15f.jpg");
    EXPECT_FALSE(bench.daemon->library().thumb_path("0000000000000000.jpg").has_value());
    EXPECT_FALSE(bench.daemon->library().thumb_path("../a.mp4").has_value());
}

// A configured folder that is away at start (its drive not connected) and comes back later: the
// marks and pictures made once it is back belong to its own library.json and thumbs, where the
// next start finds them, not to the default folder used while it was away.
TEST(LibraryStore, FollowsAConfiguredFolderThatComesBack) {
    // The configured folder already exists on disk. Only the scripted folder check reports it as
    // away.
    nurvo::testing::TempDir data;
    const std::filesystem::path clips = data / "Clips";
    std::filesystem::create_directories(clips);
    write_file(clips / "a.mp4", "A");
    PlatformScript away;
    // While the check says unavailable, the store falls back to the default Videos folder under
    // the data directory.
    away.folder_checks[clips] = desktop::FolderCheck::unavailable("the drive is not connected");
    const auto platform = testing::fake_platform(data, away);
    const auto daemon = testing::make_daemon(platform, LibraryBench::settings_with_folder(clips));
    ClipLibrary& library = daemon->library();
    EXPECT_EQ(library.store_folder(), data / "Videos");

    // Dropping the scripted check makes the folder available again. The next store action,
    // set_favorite, moves the store to it and logs the move once.
    platform->change_script([&](PlatformScript& script) { script.folder_checks.erase(clips); });
    CapturedLog& log = CapturedLog::fresh();
    ASSERT_TRUE(library.set_favorite({"a.mp4"}, nurvo::library::Change::add));
    EXPECT_EQ(library.store_folder(), clips);
    // The returned key names the written picture, clips/thumbs/<key>.jpg.
    const auto key =
        library.save_thumbnail("a.mp4", std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 1});
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_TRUE(std::filesystem::exists(clips / "thumbs" / (*key + ".jpg")));
    const std::string moved =
        fmt::format("davive::library_actions INFO library store: {} (was {})",
                    os::path_to_utf8(clips), os::path_to_utf8(data / "Videos"));
    const auto lines = service_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), moved), 1);

    // The next start, with the folder there from the beginning.
    const auto again = testing::make_daemon(testing::fake_platform(data),
                                            LibraryBench::settings_with_folder(clips));
    EXPECT_EQ(again->library().state().favorites, std::set<std::string>{"a.mp4"});
    EXPECT_FALSE(std::filesystem::exists(data / "Videos" / "library.json"));
}

// Each row names the files before the rename, the id and title passed in, and either the expected
// new id or the expected error, then the files after.
TEST(LibraryRename, Table) {
    struct Case {
        std::string label;
        Files before;
        std::string id;
        std::string title;
        std::optional<std::string> new_id;  // none: fails with `error`
        std::string error;
        Files after;
        // Rows that need two names differing only in letter case are skipped when paths follow
        // Windows rules, where both files cannot be written.
        bool case_sensitive_only = false;
    };
    // Worked rows. " clip " trims to the same name and nothing moves. "CLIP" renames in place.
    // "Best" collides with Best.mp4 and takes " (2)". A title of only '?', '/' and spaces cleans
    // to nothing. An id with ':' is rejected before any lookup.
    const Case cases[] = {
        {"the same name leaves the file alone",
         {{"clip.mp4", "A"}},
         "clip.mp4",
         " clip ",
         "clip.mp4",
         "",
         {{"clip.mp4", "A"}}},
        {"letter case alone changes in place",
         {{"clip.mp4", "A"}},
         "clip.mp4",
         "CLIP",
         "CLIP.mp4",
         "",
         {{"CLIP.mp4", "A"}}},
        {"an existing title takes the next number",
         {{"clip.mp4", "A"}, {"Best.mp4", "B"}},
         "clip.mp4",
         "Best",
         "Best (2).mp4",
         "",
         {{"Best.mp4", "B"}, {"Best (2).mp4", "A"}}},
        {"a case-only rename never replaces another file",
         {{"clip.mp4", "A"}, {"CLIP.mp4", "B"}},
         "clip.mp4",
         "CLIP",
         "CLIP (2).mp4",
         "",
         {{"CLIP.mp4", "B"}, {"CLIP (2).mp4", "A"}},
         true},
        {"a title cleaned to nothing",
         {{"clip.mp4", "A"}},
         "clip.mp4",
         " ?? / ",
         std::nullopt,
         "the name can't be empty",
         {{"clip.mp4", "A"}}},
        {"a missing clip",
         {{"clip.mp4", "A"}},
         "gone.mp4",
         "x",
         std::nullopt,
         "clip not found: gone.mp4",
         {{"clip.mp4", "A"}}},
        {"not a clip id",
         {{"clip.mp4", "A"}},
         "a:b.mp4",
         "x",
         std::nullopt,
         "not a clip: a:b.mp4",
         {{"clip.mp4", "A"}}},
    };
    for (const Case& c : cases) {
        if (c.case_sensitive_only && testing::windows_paths()) {
            continue;
        }
        // A fresh bench for each row keeps one row's files from leaking into the next.
        LibraryBench bench;
        for (const auto& [name, bytes] : c.before) {
            write_file(bench.clips / name, bytes);
        }
        CapturedLog& log = CapturedLog::fresh();
        auto renamed = bench.daemon->library().rename(c.id, c.title);
        if (c.new_id) {
            if (!renamed) {
                ADD_FAILURE() << c.label << ": " << renamed.error().message;
                // Skips the remaining checks for this row, including the folder comparison, since
                // the renamed id is unknown.
                continue;
            }
            EXPECT_EQ(renamed->id, *c.new_id) << c.label;
            // On success the log must contain the INFO rename line among any others.
            const std::string line =
                fmt::format("davive::library_actions INFO library: renamed {} -> {} in {}", c.id,
                            *c.new_id, bench.folder_text());
            const auto lines = service_lines(log);
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.label;
        } else {
            EXPECT_EQ(error_of(renamed), c.error) << c.label;
            // On failure the log holds exactly one WARN line with the same error text that was
            // returned.
            EXPECT_EQ(
                service_lines(log),
                std::vector<std::string>{fmt::format(
                    "davive::library_actions WARN library: cannot rename {}: {}", c.id, c.error)})
                << c.label;
        }
        EXPECT_EQ(files_in(bench.clips), c.after) << c.label;
    }
}

// Renaming carries the clip's favourite mark, collection membership, markers and index entry to
// the new id. The old id keeps none of them.
TEST(LibraryRename, FavouriteCollectionsMarkersAndIndexFollowTheClip) {
    LibraryBench bench;
    Daemon& daemon = *bench.daemon;
    write_file(bench.clips / "clip.mp4", "A");
    write_file(bench.clips / "other.mp4", "B");
    (void)daemon.library().list();  // indexes both
    {
        ClipLibrary& store = daemon.library();
        ASSERT_TRUE(store.set_favorite({"clip.mp4"}, nurvo::library::Change::add));
        // Collections get ids in creation order: Best is c1 and Mine is c2. The clip belongs to
        // both.
        ASSERT_TRUE(store.create_collection("Best", {"other.mp4", "clip.mp4"}));
        ASSERT_TRUE(store.create_collection("Mine", {"clip.mp4"}));
        // Markers are given out of order. The renamed clip reports them sorted, {200, 1500}.
        ASSERT_TRUE(store.set_markers("clip.mp4", {1500, 200}));
    }
    auto renamed = daemon.library().rename("clip.mp4", "Final cut");
    ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
    EXPECT_TRUE(renamed->favorite);
    EXPECT_EQ(renamed->collections, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(renamed->markers, (std::vector<std::uint64_t>{200, 1500}));

    // The script reads library.json and prints each id's favourite, collections, markers and
    // whether it is indexed. This checks the saved file, not only the in-memory state.
    const auto traces = nurvo::testing::run_python(
        source_dir() / "service/tests/library_clip_traces.py",
        {os::path_to_utf8(bench.clips / "library.json"), "Final cut.mp4", "clip.mp4"});
    if (!traces) {
        return;  // no python3 here (the Windows build under Wine)
    }
    EXPECT_EQ(traces->exit_code, 0) << traces->output;
    EXPECT_EQ(traces->output,
              "Final cut.mp4: favorite=True collections=['c1', 'c2'] markers=[200, 1500] "
              "indexed=True\n"
              "clip.mp4: favorite=False collections=[] markers=[] indexed=False\n");
}

// delete_clips moves the valid, existing ids to the recycle bin in input order and drops them from
// favourites. Each other id is reported with its reason.
TEST(LibraryDelete, MissingAndInvalidIdsFailTheOthersAreDeletedAndForgotten) {
    LibraryBench bench;
    Daemon& daemon = *bench.daemon;
    write_file(bench.clips / "a.mp4", "A");
    write_file(bench.clips / "b.mp4", "B");
    ASSERT_TRUE(daemon.library().set_favorite({"a.mp4", "b.mp4"}, nurvo::library::Change::add));
    CapturedLog& log = CapturedLog::fresh();
    const DeleteOutcome outcome =
        daemon.library().delete_clips({"a.mp4", "gone.mp4", R"(x\y.mp4)", "b.mp4"});
    EXPECT_EQ(outcome.deleted, (std::vector<std::string>{"a.mp4", "b.mp4"}));
    const std::vector<std::pair<std::string, std::string>> failed = {
        {"gone.mp4", "clip not found: gone.mp4"}, {R"(x\y.mp4)", R"(not a clip: x\y.mp4)"}};
    EXPECT_EQ(outcome.failed, failed);
    const std::vector<PlatformCall> moved = {
        {"move_to_recycle_bin", os::path_to_utf8(bench.clips / "a.mp4")},
        {"move_to_recycle_bin", os::path_to_utf8(bench.clips / "b.mp4")}};
    EXPECT_EQ(bench.platform->calls_of("move_to_recycle_bin"), moved);
    EXPECT_TRUE(daemon.library().state().favorites.empty());
    const std::string prefix = "davive::library_actions ";
    const std::string bin(desktop::texts::recycle_bin_name());
    // All moves are logged first and the failures after them, though gone.mp4 and x\y.mp4 came
    // before b.mp4 in the input. A failure's path is the clips folder joined with the raw id.
    const std::vector<std::string> lines = {
        // The desktop's own word: the Recycle Bin on Windows, the trash on Linux.
        prefix + "INFO library: moved to the " + bin + ": " + moved[0].arguments,
        prefix + "INFO library: moved to the " + bin + ": " + moved[1].arguments,
        prefix + "WARN library: cannot delete " + os::path_to_utf8(bench.clips / "gone.mp4") +
            ": clip not found: gone.mp4",
        prefix + "WARN library: cannot delete " +
            os::path_to_utf8(bench.clips / os::path_from_utf8(R"(x\y.mp4)")) +
            R"(: not a clip: x\y.mp4)"};
    EXPECT_EQ(service_lines(log), lines);
}

// When the platform refuses the move, the id fails with the platform's own message, and its
// favourite mark is kept because nothing was deleted.
TEST(LibraryDelete, ARecycleBinRefusalFailsEachIdAndForgetsNothing) {
    LibraryBench bench;
    Daemon& daemon = *bench.daemon;
    write_file(bench.clips / "a.mp4", "A");
    ASSERT_TRUE(daemon.library().set_favorite({"a.mp4"}, nurvo::library::Change::add));
    const std::string refusal = "cannot move " + os::path_to_utf8(bench.clips / "a.mp4") +
                                " to the trash: Permission denied";
    bench.platform->change_script(
        [&refusal](testing::PlatformScript& script) { script.desktop_error = refusal; });
    const DeleteOutcome outcome = daemon.library().delete_clips({"a.mp4"});
    EXPECT_TRUE(outcome.deleted.empty());
    const std::vector<std::pair<std::string, std::string>> failed = {{"a.mp4", refusal}};
    EXPECT_EQ(outcome.failed, failed);
    EXPECT_TRUE(daemon.library().state().favorites.contains("a.mp4"));
}

// Listing creates the default Videos folder when no folder is configured and logs that first. A
// configured folder that is missing is left uncreated and shows up as a scan error.
TEST(LibraryListing, OnlyTheDefaultFolderIsCreated) {
    {
        nurvo::testing::TempDir data;
        auto daemon = testing::make_daemon(testing::fake_platform(data));
        CapturedLog& log = CapturedLog::fresh();
        const nurvo::library::Listing listing = daemon->library().list();
        EXPECT_TRUE(std::filesystem::is_directory(data / "Videos"));
        EXPECT_TRUE(listing.scan.exists);
        const auto lines = service_lines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "davive::library_actions INFO library: created the default clips folder " +
                      os::path_to_utf8(data / "Videos"));
    }
    {
        nurvo::testing::TempDir data;
        const std::filesystem::path configured = data / "Configured";
        auto daemon = testing::make_daemon(testing::fake_platform(data),
                                           LibraryBench::settings_with_folder(configured));
        const nurvo::library::Listing listing = daemon->library().list();
        EXPECT_FALSE(std::filesystem::exists(configured));
        EXPECT_FALSE(listing.scan.exists);
        EXPECT_TRUE(listing.scan.error.has_value());
    }
}

// The first listing logs its summary at INFO. A second listing with an identical summary logs only
// a short DEBUG line.
TEST(LibraryListing, AnUnchangedFolderIsLoggedOnceThenAtDebug) {
    LibraryBench bench;
    write_file(bench.clips / "a.mp4", "A");
    write_file(bench.clips / "b.mkv", "B");
    // library.json is there already, as after any earlier listing: the folder stays unchanged.
    ASSERT_TRUE(bench.daemon->library().save());
    CapturedLog& log = CapturedLog::fresh();
    (void)bench.daemon->library().list();
    (void)bench.daemon->library().list();
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 2U);
    // Three entries: a.mp4, b.mkv and library.json. a.mp4 counts as an MP4, is listed and is
    // unreadable, since "A" is not a playable file. b.mkv is another video format and is not
    // listed. The probe count and timing vary, so only the prefix is compared.
    const std::string summary = fmt::format(
        "library scan of {}: 1 clip(s) listed, 1 MP4 file(s), 3 entries; 1 unreadable: a.mp4; 1 "
        "other video file(s) not listed (not MP4): b.mkv",
        bench.folder_text());
    EXPECT_TRUE(lines[0].starts_with("davive::library_actions INFO " + summary + " (1 probed, "))
        << lines[0];
    EXPECT_TRUE(
        lines[1].starts_with("davive::library_actions DEBUG library scan unchanged: 1 clip(s), "))
        << lines[1];
}

// A missing configured folder gives one WARN summary carrying the error, with zero counts.
TEST(LibraryListing, AScanErrorIsAWarning) {
    nurvo::testing::TempDir data;
    const std::filesystem::path configured = data / "Configured";
    auto daemon = testing::make_daemon(testing::fake_platform(data),
                                       LibraryBench::settings_with_folder(configured));
    CapturedLog& log = CapturedLog::fresh();
    (void)daemon->library().list();
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with(fmt::format(
        "davive::library_actions WARN library scan of {0}: 0 clip(s) listed, 0 MP4 file(s), 0 "
        "entries; ERROR: the folder {0} does not exist (",
        os::path_to_utf8(configured))))
        << lines[0];
}

}  // namespace
}  // namespace nurvo::service::library
