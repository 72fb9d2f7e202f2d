// Clip saving's shared pieces: markers in the library, the notice, the naming game and the
// clips folder in effect.

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/testing/tools.h"
#include "service/capture/clips.h"
#include "service/capture/tests/recorder_access.h"
#include "service/library/clips_folder.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

// A detected game with only its name set.
records::DetectedGame game_named(std::string name) {
    records::DetectedGame game;
    game.name = std::move(name);
    return game;
}

using testing::fake_platform;
using testing::make_daemon;

// One daemon over a fake platform in a temporary data folder with a manual clock; the library file
// sits in the Videos folder under it.
struct Folder {
    nurvo::testing::TempDir data;
    std::shared_ptr<media::testing::FakePlatform> platform = fake_platform(data);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    std::shared_ptr<Daemon> daemon =
        make_daemon(platform, {}, {}, Environment{clock, start_named_thread});

    std::filesystem::path library_file() const { return data / "Videos" / "library.json"; }
};

// The markers of `id` in library.json as Python's json module reads them.
std::string markers_read_by_python(const std::filesystem::path& library, const std::string& id) {
    // Loads the library with python3 and prints the markers entry for `id`; a failure to run or a
    // nonzero exit gives "(unreadable)", so the comparison fails with a visible value.
    auto run = mux_testing::run_tool(
        "python3 -c 'import json,sys; "
        "print(json.load(open(sys.argv[1]))[\"markers\"][sys.argv[2]])' " +
        mux_testing::shell_quoted(library.string()) + " " + mux_testing::shell_quoted(id));
    return run && run->exit_code == 0 ? run->output : "(unreadable)";
}

TEST(ClipMarkers, TheMarkersInsideTheClipGoToTheLibrary) {
    Folder f;
    // The Videos folder is created here first; NoneLeavesTheLibraryUntouched never creates it.
    std::filesystem::create_directories(f.data / "Videos");
    {
        // The lock on the markers ends with this block, before save_markers runs.
        auto markers = capture::state_of(f.daemon->recorder()).moment_markers().lock();
        for (const std::int64_t at :
             {9'000'000, 10'000'000, 11'500'000, 100'000'000, 130'000'000}) {
            ASSERT_TRUE(markers->add(at));
        }
    }
    // The clip spans 10 000 000 to 100 000 000 us. Markers inside it are stored in ms from its
    // start (10 000 000 → 0, 11 500 000 → 1500, 100 000 000 → 90 000), and 9 000 000 and 130 000
    // 000 fall outside.
    f.daemon->recorder().save_markers(f.data / "Videos" / "a.mp4", 10'000'000, 100'000'000);
    ASSERT_TRUE(std::filesystem::exists(f.library_file()));
    // The file's existence is checked first in any case; if no tool can run here, the Python read
    // is skipped rather than failed.
    if (!mux_testing::run_tool("true")) {
        GTEST_SKIP() << "no Python here";
    }
    EXPECT_EQ(markers_read_by_python(f.library_file(), "a.mp4"), "[0, 1500, 90000]\n");
}

TEST(ClipMarkers, ARepeatedMillisecondIsStoredOnce) {
    // Sorted ascending with duplicates removed: {5, 3, 3, 0} gives {0, 3, 5}.
    EXPECT_EQ(clips::markers_to_store({5, 3, 3, 0}), (std::vector<std::uint64_t>{0, 3, 5}));
    // 501 distinct markers go in, in descending order; the 500 smallest are kept, 1 through 500,
    // so 501 is dropped.
    std::vector<std::int64_t> many;
    for (std::int64_t i = 501; i > 0; --i) {
        many.push_back(i);
    }
    const auto kept = clips::markers_to_store(many);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front(), 1u);
    EXPECT_EQ(kept.back(), 500u);
}

TEST(ClipMarkers, NoneLeavesTheLibraryUntouched) {
    Folder f;
    // No markers were added, so even a wide span writes no library file.
    f.daemon->recorder().save_markers(f.data / "Videos" / "a.mp4", 0, 1'000'000'000);
    EXPECT_FALSE(std::filesystem::exists(f.library_file()));
}

TEST(SavedNotice, Table) {
    struct Case {
        bool enabled, sound, forced;
        std::optional<bool> visible;  // none: no notice
    };
    // A notice exists when the overlay is enabled, the sound is on or it is forced, and it is
    // visible when enabled or forced; sound alone gives a notice that is not shown.
    const Case cases[] = {
        {true, true, false, true},   {true, false, false, true},
        {false, true, false, false}, {false, false, false, std::nullopt},
        {false, false, true, true},  {false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << c.sound << c.forced);
        config::OverlayConfig overlay{c.enabled, c.sound, config::OverlayCorner::bottom_right};
        auto notice = clips::saved_notice(overlay, "Clip saved", "Game", 1000, c.forced);
        ASSERT_EQ(notice.has_value(), c.visible.has_value());
        if (notice) {
            // The detail joins the game name and the clip length as m:ss; 1000 ms reads 0:01.
            EXPECT_EQ(*notice, (overlay::OverlayNotice{"Clip saved", "Game \u00b7 0:01", *c.visible,
                                                       c.sound, c.forced, false,
                                                       config::OverlayCorner::bottom_right}));
        }
    }
    // The length is rounded to the nearest second, so 59 600 ms shows 1:00 and 3 599 499 ms shows
    // 59:59; with no game the name reads Desktop.
    EXPECT_EQ(clips::notice_detail("Game", 59'600), "Game \u00b7 1:00");
    EXPECT_EQ(clips::notice_detail(std::nullopt, 30'000), "Desktop \u00b7 0:30");
    EXPECT_EQ(clips::notice_detail("G", 3'599'499), "G \u00b7 59:59");
}

TEST(SavedNotice, ShownOnItsOwnThread) {
    Folder f;
    // The platform receives the notice on another thread, so the case polls for up to 5 s (500 ×
    // 10 ms).
    f.daemon->recorder().show_saved_notice("Clip saved", std::nullopt, 30'000, false);
    for (int i = 0; i < 500 && f.platform->notices().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(f.platform->notices().size(), 1u);
    EXPECT_EQ(f.platform->notices()[0].detail, "Desktop \u00b7 0:30");
}

TEST(GameForNaming, Table) {
    struct Case {
        std::string what;
        bool detected;
        std::optional<std::uint64_t> last_seen_ago_s;
        std::optional<std::string> foreground;
        std::uint64_t seconds;
        std::optional<std::string> expected;
    };
    // A game detected now wins. Otherwise the last game counts if it was seen within `seconds` (30
    // s ago passes with 30, 31 s does not). Otherwise a known foreground executable is named by
    // its game, and an unknown one, or none, gives no name.
    const Case cases[] = {
        {"the detected game", true, 1, std::nullopt, 30, "Detected"},
        {"the last game within the seconds", false, 30, std::nullopt, 30, "Last"},
        {"the last game beyond them", false, 31, std::nullopt, 30, std::nullopt},
        {"waited seconds included", false, 40, std::nullopt, 40, "Last"},
        {"the foreground executable", false, 31, "C:\\Games\\cs2.exe", 30, "Counter-Strike 2"},
        {"an unknown foreground executable", false, std::nullopt, "C:\\x.exe", 30, std::nullopt},
        {"nothing", false, std::nullopt, std::nullopt, 30, std::nullopt},
    };
    // A fresh daemon for each case, so remembered games don't carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        f.platform->change_script([&](auto& script) { script.foreground_exe = c.foreground; });
        const std::uint64_t now_us = f.clock->now_us();
        // The last game is dated in the past by subtracting its age from the manual clock's
        // current time.
        if (c.last_seen_ago_s) {
            // Seen then, gone now.
            f.daemon->games().remember(game_named("Last"), now_us - *c.last_seen_ago_s * 1'000'000);
            f.daemon->games().remember(std::nullopt, now_us);
        }
        if (c.detected) {
            f.daemon->games().remember(game_named("Detected"), now_us);
        }
        EXPECT_EQ(f.daemon->games().game_for_naming(c.seconds), c.expected);
    }
}

TEST(ResolveClipsDir, ConfiguredThenDefaultThenData) {
    nurvo::testing::TempDir data;
    auto platform = fake_platform(data);
    const std::string configured = os::path_to_utf8(data / "Mine");
    // A configured folder is used as given while no check is scripted against it.
    EXPECT_EQ(library::resolve_clips_dir(*platform, configured), data / "Mine");
    platform->change_script([&](auto& script) {
        script.folder_checks[data / "Mine"] = desktop::FolderCheck::unavailable("drive gone");
    });
    // When the configured folder is unavailable, or nothing is configured, the platform's Videos
    // folder (under the temporary data root here) is used.
    EXPECT_EQ(library::resolve_clips_dir(*platform, configured), data / "Videos");
    EXPECT_EQ(library::resolve_clips_dir(*platform, std::nullopt), data / "Videos");
    platform->change_script([&](auto& script) {
        script.folder_checks[data / "Videos"] = desktop::FolderCheck::rejected("not a folder");
    });
    // With Videos rejected too, the fallback is Clips directly in the data folder.
    EXPECT_EQ(library::resolve_clips_dir(*platform, configured), data.path() / "Clips");
}

}  // namespace
}  // namespace nurvo::service::capture
