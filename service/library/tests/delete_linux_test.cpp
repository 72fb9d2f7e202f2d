// Deleting clips on the real Linux platform: they go to the trash of a private XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/games/carried_list.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "service/daemon.h"
#include "service/library/clip_library.h"

namespace nurvo::service::library {
namespace {

// HOME and XDG_DATA_HOME point into the temporary folder, so the real LinuxPlatform moves the file
// into dir/data/Trash instead of the user's trash.
TEST(LibraryDeleteOnLinux, ClipsGoToTheTrashAndAreForgotten) {
    nurvo::testing::TempDir dir;
    const std::filesystem::path clips = dir / "Clips";
    std::filesystem::create_directories(clips);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    nurvo::testing::write_file(clips / "boss fight.mp4", "A");

    config::Config settings;
    settings.storage.clips_dir = os::path_to_utf8(clips);
    // The daemon setup needs a game table, built here from the carried database with the default
    // custom and disabled lists.
    nurvo::games::GameDbFile db = nurvo::games::carried_db();
    nurvo::games::GameTable table =
        nurvo::games::build_table(db, settings.games.custom, settings.games.disabled);
    Daemon daemon(DaemonSetup{std::make_shared<media::LinuxPlatform>(),
                              {},
                              dir / "data" / "config.toml",
                              settings,
                              std::move(db),
                              std::move(table),
                              {},
                              {}});
    ASSERT_TRUE(daemon.library().set_favorite({"boss fight.mp4"}, nurvo::library::Change::add));

    // gone.mp4 does not exist and fails alone; the real file is still trashed.
    const DeleteOutcome outcome = daemon.library().delete_clips({"boss fight.mp4", "gone.mp4"});
    EXPECT_EQ(outcome.deleted, (std::vector<std::string>{"boss fight.mp4"}));
    ASSERT_EQ(outcome.failed.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(clips / "boss fight.mp4"));
    // The file's bytes land in Trash/files and its restore record in Trash/info, as the desktop
    // trash layout requires.
    EXPECT_EQ(nurvo::testing::read_file(dir / "data" / "Trash" / "files" / "boss fight.mp4"), "A");
    EXPECT_TRUE(
        std::filesystem::exists(dir / "data" / "Trash" / "info" / "boss fight.mp4.trashinfo"));
    EXPECT_TRUE(daemon.library().state().favorites.empty());
}

}  // namespace
}  // namespace nurvo::service::library
