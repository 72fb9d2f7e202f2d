/*
 * Exercises load_settings, save_settings and settings_sibling against real files in a TempDir. A
 * load turns a missing or empty file into defaults without touching the disk. It reports an
 * unreadable file and leaves it for the next save to set aside, moves a file that does not parse
 * to the ".toml.bad" sibling, and migrates or repairs old or out-of-range values with one warning
 * each. Saves go through a ".toml.tmp" sibling. The tests force a failure at each step and run
 * savers and loaders concurrently to check that no half-written file is ever seen.
 */
#include "core/config/settings_file.h"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/tests/random_settings.h"
#include "core/config/validate.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::config {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

std::string default_text() {
    return read_file(nurvo::testing::source_dir() / "core/config/tests/fixtures/default.toml");
}

// Gives the exact text a successful save is expected to write. A serialization failure is recorded
// as a test failure.
std::string toml_of(const Config& config) {
    std::string text;
    EXPECT_TRUE(config.to_toml(text).has_value());
    return text;
}

TEST(SettingsSibling, ReplacesOrAppendsTheExtension) {
    // The cases follow std::filesystem's notion of an extension. Only the last extension is
    // replaced, so a.b.ini keeps a.b. A name whose only dot is its first character, like .config,
    // has no extension, so the suffix is appended.
    EXPECT_EQ(settings_sibling(fs::path("data") / "config.toml", "toml.bad"),
              fs::path("data") / "config.toml.bad");
    EXPECT_EQ(settings_sibling("config.toml", "toml.tmp"), fs::path("config.toml.tmp"));
    EXPECT_EQ(settings_sibling("settings", "toml.bad"), fs::path("settings.toml.bad"));
    EXPECT_EQ(settings_sibling(".config", "toml.bad"), fs::path(".config.toml.bad"));
    EXPECT_EQ(settings_sibling("a.b.ini", "toml.tmp"), fs::path("a.b.toml.tmp"));
}

TEST(LoadSettings, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
    TempDir dir;
    write_file(dir / "file", "x");
    for (const fs::path& path :
         {dir / "config.toml", dir / "no" / "such" / "config.toml", dir / "file" / "config.toml"}) {
        LoadedSettings loaded = load_settings(path);
        EXPECT_EQ(loaded.config, Config::defaults()) << path;
        EXPECT_THAT(loaded.warnings, IsEmpty()) << path;
    }
    // The load must not create the file or any of the missing folders.
    EXPECT_FALSE(fs::exists(dir / "config.toml"));
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(LoadSettings, EmptyFileGivesDefaultsAndIsNotRewritten) {
    TempDir dir;
    write_file(dir / "config.toml", "");
    LoadedSettings loaded = load_settings(dir / "config.toml");
    EXPECT_EQ(loaded.config, Config::defaults());
    EXPECT_THAT(loaded.warnings, IsEmpty());
    // The empty file is left empty rather than filled with the defaults.
    EXPECT_EQ(read_file(dir / "config.toml"), "");
}

TEST(LoadSettings, ByteOrderMarkIsSkipped) {
    TempDir dir;
    const std::string text = "version = 3\n[video]\nfps = 30\nprofile = \"custom\"\n";
    write_file(dir / "plain.toml", text);
    write_file(dir / "bom.toml", "\xEF\xBB\xBF" + text);
    LoadedSettings plain = load_settings(dir / "plain.toml");
    LoadedSettings bom = load_settings(dir / "bom.toml");
    // Checking a non-default value first proves both loads really parsed the text, rather than
    // both falling back to defaults.
    EXPECT_EQ(plain.config.video.fps, 30u);
    EXPECT_EQ(bom.config, plain.config);
    EXPECT_EQ(bom.warnings, plain.warnings);
}

// Unreadable: not UTF-8 (even in a comment only), or a folder in the file's place. The file stays
// until the first save, which sets it aside as the ".toml.bad" sibling before replacing it.
TEST(LoadSettings, UnreadableFileIsKeptAndSetAsideAtTheFirstSave) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    // The byte 0xE9 followed by a newline is not valid UTF-8, so the file is unreadable even
    // though the bad byte sits inside a comment.
    const std::string latin1 = "version = 3\n# caf\xE9\n[ui]\nlanguage = \"fr\"\n";
    write_file(path, latin1);
    // This older .bad file must survive the load and be replaced only by the save.
    write_file(dir / "config.toml.bad", "older bad file");

    LoadedSettings loaded = load_settings(path);
    EXPECT_EQ(loaded.config, Config::defaults());
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_THAT(loaded.warnings[0], ::testing::StartsWith("could not read config ("));
    EXPECT_THAT(loaded.warnings[0], ::testing::EndsWith("); using defaults"));
    EXPECT_EQ(read_file(path), latin1) << "the load changed the file";
    EXPECT_EQ(read_file(dir / "config.toml.bad"), "older bad file");

    Config changed;
    changed.ui.language = "de";
    ASSERT_TRUE(save_settings(changed, path));
    // The first save moves the unreadable text into the .bad sibling, overwriting the older one,
    // and then writes the new record.
    EXPECT_EQ(read_file(dir / "config.toml.bad"), latin1);
    EXPECT_EQ(read_file(path), toml_of(changed));

    // Only the first save sets a file aside.
    ASSERT_TRUE(save_settings(Config::defaults(), path));
    EXPECT_EQ(read_file(dir / "config.toml.bad"), latin1);
}

TEST(LoadSettings, FolderInTheFilesPlaceIsUnreadable) {
    TempDir dir;
    fs::create_directories(dir / "config.toml" / "inside");
    LoadedSettings loaded = load_settings(dir / "config.toml");
    EXPECT_EQ(loaded.config, Config::defaults());
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_THAT(loaded.warnings[0], ::testing::StartsWith("could not read config ("));
    EXPECT_TRUE(fs::is_directory(dir / "config.toml" / "inside"));
}

// A file that does not parse moves to ".toml.bad", replacing an older one.
TEST(LoadSettings, InvalidFileIsMovedAside) {
    const std::string_view invalid[] = {
        "version = 3\n[video\n",                        // syntax
        "[video]\nfps = 60\nfps = 60\n",                // a key twice
        "video.fps = 60\n[video]\nbitrate_kbps = 1\n",  // a table defined twice
        "[video]\nfps = -1\n",                          // below u32
        "[video]\nfps = 4294967296\n",                  // above u32
        "[video]\nfps = 60.0\n",                        // a float
        "version = -1\n",                               // negative revision
        "[buffer]\nlocation = \"RAM\"\n",               // no such text
        "[[games.custom]]\nname = \"A\"\n",             // a game without exe
    };
    for (std::string_view text : invalid) {
        // Each case gets a fresh folder holding an older .bad file that the move must overwrite.
        TempDir dir;
        const fs::path path = dir / "config.toml";
        write_file(path, text);
        write_file(dir / "config.toml.bad", "older");
        LoadedSettings loaded = load_settings(path);
        EXPECT_EQ(loaded.config, Config::defaults()) << text;
        ASSERT_EQ(loaded.warnings.size(), 1u) << text;
        const std::string bad = os::path_to_utf8(dir / "config.toml.bad");
        EXPECT_THAT(loaded.warnings[0], ::testing::StartsWith("config was invalid ("));
        EXPECT_THAT(loaded.warnings[0],
                    ::testing::EndsWith("); moved to " + bad + " and reset to defaults"));
        // Unlike an unreadable file, an invalid file is moved during the load itself. The original
        // path is gone, and the .bad file holds its exact bytes.
        EXPECT_FALSE(fs::exists(path)) << text;
        EXPECT_EQ(read_file(dir / "config.toml.bad"), text);
    }
}

TEST(LoadSettings, MigratesByRevision) {
    const std::string notice =
        "config rev 1 \u2192 2: microphone is now mixed into the main audio track "
        "(audio.separate_tracks = false)";
    struct Case {
        std::string_view version_line;
        bool separate_tracks;
        OverlayCorner corner;
        bool notice;
    };
    // A missing version line and versions 0 and 1 take both steps: separate_tracks becomes false
    // with the notice, and the corner goes from top-right to top_center. Version 2 takes only the
    // corner step. Version 3 or more, up to the u32 maximum, keeps both values. Every case ends at
    // version 3.
    const Case cases[] = {
        {"", false, OverlayCorner::top_center, true},
        {"version = 0\n", false, OverlayCorner::top_center, true},
        {"version = 1\n", false, OverlayCorner::top_center, true},
        {"version = 2\n", true, OverlayCorner::top_center, false},
        {"version = 3\n", true, OverlayCorner::top_right, false},
        {"version = 7\n", true, OverlayCorner::top_right, false},
        {"version = 4294967295\n", true, OverlayCorner::top_right, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "config.toml", std::string(c.version_line) +
                                            "[audio]\nseparate_tracks = true\n"
                                            "[overlay]\ncorner = \"top-right\"\n");
        LoadedSettings loaded = load_settings(dir / "config.toml");
        SCOPED_TRACE(c.version_line);
        EXPECT_EQ(loaded.config.version, 3u);
        EXPECT_EQ(loaded.config.audio.separate_tracks, c.separate_tracks);
        EXPECT_EQ(loaded.config.overlay.corner, c.corner);
        EXPECT_EQ(loaded.warnings,
                  c.notice ? std::vector<std::string>{notice} : std::vector<std::string>{});
    }

    // Tracks already mixed need no notice; the corner still moves.
    TempDir dir;
    // With no separate_tracks key in the file, the rev 1 step has nothing to change and so gives
    // no notice.
    write_file(dir / "config.toml", "[overlay]\ncorner = \"top-right\"\n");
    LoadedSettings loaded = load_settings(dir / "config.toml");
    EXPECT_THAT(loaded.warnings, IsEmpty());
    EXPECT_EQ(loaded.config.overlay.corner, OverlayCorner::top_center);
}

TEST(LoadSettings, OutOfRangeValuesAreRepairedAfterTheMigrationNotice) {
    TempDir dir;
    write_file(
        dir / "config.toml",
        "[audio]\nseparate_tracks = true\n[video]\nfps = 50\n[hotkeys]\nsave_clip = \"F5\"\n");
    LoadedSettings loaded = load_settings(dir / "config.toml");
    // Warnings come in order: the migration notice first, then one per repaired key with its old
    // value, the reason where there is one, and the new value. F5 is refused because a bare F5
    // needs a modifier, as the shortcut tests show.
    EXPECT_THAT(
        loaded.warnings,
        ElementsAre(::testing::StartsWith("config rev 1 \u2192 2"), "video.fps 50 \u2192 60",
                    "hotkeys.save_clip 'F5' (add Ctrl, Alt, Shift or Win to this key) "
                    "\u2192 Alt+F10"));
    EXPECT_EQ(loaded.config.video.fps, 60u);
    EXPECT_EQ(loaded.config.hotkeys.save_clip, "Alt+F10");
    // Repairs keep the file in place; only a file that does not parse is moved aside.
    EXPECT_TRUE(fs::exists(dir / "config.toml"));
}

TEST(SaveSettings, WritesTheLayoutAndCreatesFolders) {
    TempDir dir;
    const fs::path path = dir / "a" / "b" / "config.toml";
    ASSERT_TRUE(save_settings(Config::defaults(), path));
    // The output must equal the fixture byte for byte, so any change to the written layout must be
    // made in the fixture too.
    EXPECT_EQ(read_file(path), default_text());
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "config.toml.tmp"));
    EXPECT_EQ(load_settings(path).config, Config::defaults());
}

TEST(SaveSettings, LoadGivesBackWhatWasSaved) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    testing::RandomSettings random(99);
    for (int i = 0; i < 100; ++i) {
        Config config = random.any();
        // Validating first brings each random record into range, so the load has nothing to repair
        // and must give no warnings.
        validate_settings(config);
        // An empty executable key is left for the next validation to remove.
        std::erase_if(config.games.custom, [](const CustomGame& game) { return game.exe.empty(); });
        ASSERT_TRUE(save_settings(config, path));
        LoadedSettings loaded = load_settings(path);
        ASSERT_THAT(loaded.warnings, IsEmpty()) << read_file(path);
        ASSERT_EQ(loaded.config, config) << read_file(path);
    }
}

// A failure leaves the previous file byte for byte and no temporary file.
TEST(SaveSettings, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_file(path, "version = 3 # the old file\n");
    fs::create_directories(dir / "config.toml.tmp" / "inside");  // the temporary cannot be opened

    Config changed;
    changed.ui.language = "de";
    auto saved = save_settings(changed, path);
    ASSERT_FALSE(saved.has_value());
    // The message must carry the operating system's error, written as "(os error ...)".
    EXPECT_NE(saved.error().message.find("(os error "), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_file(path), "version = 3 # the old file\n");
}

#ifndef _WIN32
TEST(SaveSettings, FailedWriteOfContentRemovesTheTemporary) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_file(path, "version = 3 # the old file\n");
    fs::create_symlink("/dev/full", dir / "config.toml.tmp");  // opens, then every write fails

    auto saved = save_settings(Config::defaults(), path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(read_file(path), "version = 3 # the old file\n");
    // symlink_status inspects the link itself. fs::exists on the plain path would follow the link
    // to /dev/full and stay true even after the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "config.toml.tmp")));
}
#endif

TEST(SaveSettings, FailedRenameRemovesTheTemporary) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    fs::create_directories(path / "inside");  // a folder that is not empty cannot be replaced
    auto saved = save_settings(Config::defaults(), path);
    ASSERT_FALSE(saved.has_value());
    // Renaming over the non-empty folder fails. The temporary must then be removed, and the folder
    // left with its content.
    EXPECT_FALSE(fs::exists(dir / "config.toml.tmp"));
    EXPECT_TRUE(fs::is_directory(path / "inside"));
}

TEST(SaveSettings, ParentThatIsAFileFailsBeforeWriting) {
    TempDir dir;
    write_file(dir / "data", "a file");
    // Creating the parent folder fails because data is a file, so the save stops before any write
    // and the file keeps its bytes.
    auto saved = save_settings(Config::defaults(), dir / "data" / "config.toml");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(read_file(dir / "data"), "a file");
}

TEST(SaveSettings, RecordThatCannotBeWrittenLeavesTheFile) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_file(path, "old");
    Config config;
    // The byte 0xFF never occurs in UTF-8, so this record cannot be serialized, and the save fails
    // without touching the old file.
    config.ui.language = "\xFF";
    auto saved = save_settings(config, path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_THAT(saved.error().message, ::testing::HasSubstr("config is always serializable"));
    EXPECT_EQ(read_file(path), "old");
}

// Two records saved in turn while another thread loads: every load sees one of the two whole,
// never the defaults or a warning.
TEST(SaveSettings, LoaderSeesOneRecordOrTheOther) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    Config first;
    first.ui.language = "first";
    // Two hundred entries make this record's file large, which widens the window in which a loader
    // could catch a partial write.
    first.games.disabled.assign(200, "padding-so-the-file-takes-several-writes.exe");
    Config second;
    second.ui.language = "second";
    second.video.profile = VideoProfile::custom;
    second.video.fps = 120;
    ASSERT_TRUE(save_settings(first, path));

    std::atomic<bool> done{false};
    std::atomic<int> failed_saves{0};
    // The saver alternates second and first over 100 saves, so the file's content changes on every
    // save.
    std::thread saver([&] {
        for (int i = 0; i < 100; ++i) {
            auto saved = save_settings(i % 2 == 0 ? second : first, path);
            if (!saved) {
                ADD_FAILURE() << saved.error().message;
                ++failed_saves;
            }
        }
        done = true;
    });
    int loads = 0;
    int torn = 0;
    while (!done) {
        LoadedSettings loaded = load_settings(path);
        ++loads;
        // A load counts as torn if it warns or gives anything other than one of the two records.
        torn += (loaded.warnings.empty() && (loaded.config == first || loaded.config == second))
                    ? 0
                    : 1;
    }
    saver.join();
    EXPECT_EQ(failed_saves, 0);
    EXPECT_EQ(torn, 0) << "of " << loads << " loads";
    // Checks that at least one load actually ran before the saver finished.
    EXPECT_GT(loads, 0);
}

TEST(SaveSettings, ConcurrentSaversLeaveOneWholeRecord) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    // The two records differ greatly in size, 300 entries against 10, so interleaved writes would
    // leave text that matches neither.
    Config records[2];
    records[0].ui.language = "zero";
    records[0].games.disabled.assign(300, "zero.exe");
    records[1].ui.language = "one";
    records[1].games.disabled.assign(10, "one.exe");
    std::atomic<int> failures{0};
    std::thread savers[2];
    for (int t = 0; t < 2; ++t) {
        // Each thread captures t by value and the records by reference, and both save to the same
        // path at the same time.
        savers[t] = std::thread([&, t] {
            for (int i = 0; i < 50; ++i) {
                failures += save_settings(records[t], path).has_value() ? 0 : 1;
            }
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    EXPECT_EQ(failures, 0);
    // No temporary is left behind, and the final file is exactly one record's serialization.
    EXPECT_FALSE(fs::exists(dir / "config.toml.tmp"));
    const std::string text = read_file(path);
    EXPECT_TRUE(text == toml_of(records[0]) || text == toml_of(records[1]));
}

}  // namespace
}  // namespace nurvo::config
