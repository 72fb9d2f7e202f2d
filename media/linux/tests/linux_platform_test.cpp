/*
 * Checks the Linux platform's small helpers and its behaviour under a given environment: the
 * platform name and the trash wording, local-time fields under several TZ zones, data-folder and
 * videos-folder resolution, and dialogs and drag failing without a window. ScopedVariable changes
 * one process environment variable and restores it on destruction, so tests that touch TZ, HOME or
 * XDG_* leave the process as they found it. The xdg functions are tested with an explicit
 * Environment and user-dirs text. The LinuxPlatform folder test instead sets real variables and
 * writes a temporary user-dirs.dirs, so the platform must read them itself.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "media/desktop/desktop_texts.h"

#include "core/support/build_flavour.h"
#include "core/testing/temp_dir.h"
#include "media/linux/clock.h"
#include "media/linux/linux_platform.h"
#include "media/linux/xdg_dirs.h"

namespace nurvo::media {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
  public:
    // The old value is captured before the new one is applied. A variable that was unset leaves
    // old_ as nullopt, so the destructor unsets it rather than setting it to an empty string.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    // Copying is deleted so that exactly one destructor restores the variable.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { apply(old_); }

  private:
    // tzset runs after every change so the C library rereads TZ; otherwise local-time conversion
    // could keep the zone it had cached before the change.
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        ::tzset();
    }
    // Points at the caller's string, which must outlive the object; every use here passes a
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LinuxPlatform, NameIsLinuxAndDeletedFilesGoToTheTrash) {
    EXPECT_EQ(LinuxPlatform().name(), "linux");
    // Files deleted from the library go to the freedesktop trash, and the logs say so.
    EXPECT_EQ(desktop::texts::recycle_bin_name(), "trash");
}

// One fixed instant is converted under three POSIX TZ strings. In a POSIX TZ string the number is
// what must be added to local time to reach UTC. So JST-9 is nine hours ahead, turning 09:05 into
// 18:05. HST10 is ten hours behind, turning 09:05 into 23:05 on the previous day. Expecting 42 ms
// from 42'999'999 ns in every zone shows the milliseconds are not rounded up to 43.
TEST(LinuxLocalTime, GivesTheFieldsOfAKnownInstantInTheProcessTimeZone) {
    // 2027-02-03 09:05:07.042 UTC.
    constexpr std::int64_t instant_seconds = 1'801'645'507;
    constexpr std::int64_t nanoseconds = 42'999'999;  // milliseconds are truncated
    struct Case {
        const char* zone;
        LocalTime expected;
    };
    const Case cases[] = {
        {"UTC0", LocalTime{2027, 2, 3, 9, 5, 7, 42}},
        {"JST-9", LocalTime{2027, 2, 3, 18, 5, 7, 42}},
        {"HST10", LocalTime{2027, 2, 2, 23, 5, 7, 42}},  // the day before
    };
    for (const Case& c : cases) {
        // The variable lives for one loop iteration only, so TZ is restored before the next zone
        // is set.
        ScopedVariable zone("TZ", c.zone);
        EXPECT_EQ(local_time_at(instant_seconds, nanoseconds), c.expected) << c.zone;
    }
}

// From the expectations, the first Environment field acts as the data home, the third as the home
// folder and the fourth as the runtime folder. Precedence runs: an absolute data home, then
// home/.local/share, then the runtime folder, and finally a relative ./ folder when nothing is
// known.
TEST(XdgDirs, DataFolder) {
    struct Case {
        xdg::Environment environment;
        const char* expected;
    };
    const Case cases[] = {
        {{"/data", std::nullopt, "/home/u", std::nullopt}, "/data/Nurvo"},
        {{std::nullopt, std::nullopt, "/home/u", std::nullopt}, "/home/u/.local/share/Nurvo"},
        // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
        {{"relative/data", std::nullopt, "/home/u", std::nullopt}, "/home/u/.local/share/Nurvo"},
        // No home at all: the private runtime folder, never a shared /tmp.
        {{std::nullopt, std::nullopt, std::nullopt, "/run/user/1000"}, "/run/user/1000/Nurvo"},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "./Nurvo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xdg::data_dir(c.environment, "Nurvo").string(), c.expected);
    }
}

// Only the XDG_VIDEOS_DIR line of user-dirs text is read. The cases fix these rules: spaces around
// the key and the '=' are tolerated, and $HOME is replaced only when it stands alone or is
// followed by '/'. Backslash-escaped quotes are unescaped, a trailing slash is dropped, and
// non-ASCII bytes are kept as given. A later valid line overrides an earlier one, while an invalid
// later line is ignored. Comments, relative paths, unterminated quotes, other keys and empty text
// give no entry.
TEST(XdgDirs, VideosEntryOfUserDirs) {
    const std::filesystem::path home = "/home/u";
    struct Case {
        std::string_view text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/home/u/Videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/Vid\xC3\xA9os\"", "/home/u/Vid\xC3\xA9os"},
        {"XDG_VIDEOS_DIR=\"/srv/media/videos\"\n", "/srv/media/videos"},
        {"  XDG_VIDEOS_DIR = \"$HOME/Clips\"\n", "/home/u/Clips"},
        {"XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n", "/home/u/My \"Clips\""},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/u"},  // disabled: the home folder itself
        {"XDG_VIDEOS_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"\n", "/home/u/B"},  // last wins
        {"XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"relative\"\n", "/home/u/A"},
        {"# XDG_VIDEOS_DIR=\"/commented\"\n", std::nullopt},
        {"XDG_VIDEOS_DIR=\"relative/path\"\n", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOMEWORK/x\"\n", std::nullopt},
        {"XDG_VIDEOS_DIR=\"/unterminated\n", std::nullopt},
        {"XDG_VIDEOS_DIR_OLD=\"/old\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = xdg::videos_dir_entry(c.text, home);
        // The optional path becomes an optional string so that both nullopt and a value compare
        // directly with the expected column.
        EXPECT_EQ(entry ? std::optional<std::string>(entry->string()) : std::nullopt, c.expected)
            << c.text;
    }
}

// The cases show the order of choice. A user-dirs videos entry is used when it resolves to
// something other than the home folder itself. Otherwise Videos under home is used when a home is
// known, and otherwise the data folder. The product folder name is appended in every case, which
// is why the data-folder fallback ends in the name twice.
TEST(XdgDirs, DefaultClipsFolder) {
    const xdg::Environment with_home{std::nullopt, std::nullopt, "/home/u", std::nullopt};
    const xdg::Environment without_home{"/data", std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        // A pointer lets the two environments be declared once and shared across the cases.
        const xdg::Environment* environment;
        std::optional<std::string_view> user_dirs;
        const char* expected;
    };
    const Case cases[] = {
        {&with_home, "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "/home/u/Filme/Nurvo"},
        {&with_home, std::nullopt, "/home/u/Videos/Nurvo"},  // no user-dirs file
        {&with_home, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u/Videos/Nurvo"},
        // A disabled videos folder: the data folder with one more product folder inside.
        {&with_home, "XDG_VIDEOS_DIR=\"$HOME/\"\n", "/home/u/.local/share/Nurvo/Nurvo"},
        {&without_home, "XDG_VIDEOS_DIR=\"/srv/videos\"\n", "/srv/videos/Nurvo"},
        {&without_home, "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/data/Nurvo/Nurvo"},
        {&without_home, std::nullopt, "/data/Nurvo/Nurvo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xdg::default_clips_dir(*c.environment, c.user_dirs, "Nurvo").string(), c.expected)
            << c.user_dirs.value_or("(no file)");
    }
}

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME are set for real, and user-dirs.dirs is written directly
// into the config folder. LinuxPlatform must therefore take all three from the process environment
// and that file.
TEST(LinuxPlatform, FoldersFollowTheEnvironmentAndTheBuildFlavour) {
    testing::TempDir temp;
    testing::write_file(temp / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Recordings\"\n");
    ScopedVariable home("HOME", "/home/someone");
    ScopedVariable data_home("XDG_DATA_HOME", (temp / "data").string());
    ScopedVariable config_home("XDG_CONFIG_HOME", temp.path().string());

    // The same object is queried again after the flavour changes, so its folders must follow the
    // build flavour at call time rather than at construction.
    LinuxPlatform platform;
    EXPECT_EQ(platform.data_dir(), temp / "data" / "Nurvo");
    EXPECT_EQ(platform.default_clips_dir(),
              std::filesystem::path("/home/someone/Recordings/Nurvo"));

    // The dev flavour changes the product folder name in both the data folder and the clips
    // folder.
    set_build_flavour(BuildFlavour::dev);
    EXPECT_EQ(platform.data_dir(), temp / "data" / "Nurvo Dev");
    EXPECT_EQ(platform.default_clips_dir(),
              std::filesystem::path("/home/someone/Recordings/Nurvo Dev"));
    // Build flavour is process-wide state, so it is put back to production to keep later tests
    // seeing the usual folder names.
    set_build_flavour(BuildFlavour::production);
}

// The dialogs and the drag run on the application's GTK loop, which this platform is not given.
TEST(LinuxPlatform, DialogsAndDragNeedTheApplicationWindow) {
    // Built without any application window, the platform must refuse each call with the same
    // message instead of opening anything.
    const LinuxPlatform platform;
    const std::string needed = "needs the application window";
    const auto paths = platform.pick_paths(std::nullopt, PickKind::files, "Import clips");
    // ASSERT stops the test before error() would be read from a result that holds a value.
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error().message, needed);
    const auto target = platform.pick_save_path(std::nullopt, "Export", "clip.mp4", {});
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().message, needed);
    const auto dragged = platform.drag_file(std::nullopt, "/tmp/clip.mp4");
    ASSERT_FALSE(dragged);
    EXPECT_EQ(dragged.error().message, needed);
}

}  // namespace
}  // namespace nurvo::media
