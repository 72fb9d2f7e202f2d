// Moving files to the trash: the home trash checked against GLib's own `gio trash`, the
// pre-check, and a file on another file system (a tmpfs mounted in a private user and mount
// namespace) going to the trash at that file system's top.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "media/desktop/file_uri.h"
#include "media/linux/desktop/trash.h"
#include "media/linux/linux_platform.h"

namespace nurvo::trash {
namespace {

namespace fs = std::filesystem;

// Single quotes make the shell pass the spaces, % and non-ASCII bytes of the name to gio as one
// argument.
std::string quoted(const fs::path& path) {
    return "'" + path.native() + "'";
}

// The whole entry must match exactly: the header, then Path and a DeletionDate with seconds and no
// zone, each on its own line. The two groups capture the path and the date.
const std::regex info_shape(
    "\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=("
    "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");

struct Info {
    std::string path;
    std::string date;
};

// On a mismatch the failure is recorded and an empty Info is returned, so later comparisons fail
// instead of indexing an empty match.
Info read_info(const fs::path& file) {
    const std::string text = testing::read_file(file);
    std::smatch parts;
    EXPECT_TRUE(std::regex_match(text, parts, info_shape)) << text;
    return parts.size() == 3 ? Info{parts[1], parts[2]} : Info{};
}

class HomeTrash : public ::testing::Test {
  protected:
    // Pointing HOME and XDG_DATA_HOME into the temp dir makes both gio and the code under test use
    // dir_/data/Trash. These variables are process-wide, so every test sets them again.
    void SetUp() override {
        fs::create_directories(dir_ / "home" / "clips");
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    fs::path trash() const { return dir_ / "data" / "Trash"; }

    testing::TempDir dir_;
};

TEST_F(HomeTrash, EntriesHaveTheFormThatGioTrashWrites) {
    if (std::system("command -v gio >/dev/null") != 0) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is missing: run scripts/setup";
    }
    // The %, the spaces and the multi-byte UTF-8 characters test percent-encoding of Path against
    // gio's.
    const std::string name = "Boss fight 100% caf\xc3\xa9 \xe2\x9c\x93.mp4";
    const fs::path file = dir_ / "home" / "clips" / name;
    testing::write_file(file, "theirs");
    ASSERT_EQ(std::system(("gio trash " + quoted(file)).c_str()), 0);
    ASSERT_FALSE(fs::exists(file));

    // The same name goes to the trash twice more, so each later entry must take the next free
    // suffix before the extension: .2, then .3.
    testing::write_file(file, "ours");
    media::LinuxPlatform platform;
    ASSERT_TRUE(platform.move_to_recycle_bin(file)) << "the twin of the file gio moved";
    testing::write_file(file, "ours again");
    ASSERT_TRUE(platform.move_to_recycle_bin(file));
    EXPECT_FALSE(fs::exists(file));

    const std::string second = "Boss fight 100% caf\xc3\xa9 \xe2\x9c\x93.2.mp4";
    const std::string third = "Boss fight 100% caf\xc3\xa9 \xe2\x9c\x93.3.mp4";
    EXPECT_EQ(testing::read_file(trash() / "files" / name), "theirs");
    EXPECT_EQ(testing::read_file(trash() / "files" / second), "ours");
    EXPECT_EQ(testing::read_file(trash() / "files" / third), "ours again");
    const Info gio = read_info(trash() / "info" / (name + ".trashinfo"));
    const Info ours = read_info(trash() / "info" / (second + ".trashinfo"));
    EXPECT_EQ(ours.path, gio.path) << "the same absolute, percent-encoded path";
    EXPECT_EQ(ours.path, desktop::percent_encode_path(file.native()));
    // Only the first 13 characters, date and hour, are compared, because the two entries are
    // written moments apart in local time.
    EXPECT_EQ(ours.date.substr(0, 13), gio.date.substr(0, 13)) << "local time, to the hour";
    EXPECT_EQ(read_info(trash() / "info" / (third + ".trashinfo")).path, gio.path);
    // An empty folder name checks the Trash directory itself, so the directory and both of its
    // subfolders must be 0700.
    for (const char* folder : {"", "files", "info"}) {
        struct stat info {};
        ASSERT_EQ(::stat((trash() / folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(HomeTrash, ATakenInfoNameMovesOnAndTheFileIsNeverReplaced) {
    const fs::path file = dir_ / "home" / "clips" / "clip.mp4";
    testing::write_file(file, "new");
    // files/clip.mp4 is taken without an info file, and info/clip.2.mp4.trashinfo is taken without
    // a file. The move must skip both names and must drop the info it claimed for a name whose
    // file slot proved taken.
    fs::create_directories(trash() / "info");
    fs::create_directories(trash() / "files");
    testing::write_file(trash() / "files" / "clip.mp4", "an older clip without its info");
    testing::write_file(trash() / "info" / "clip.2.mp4.trashinfo", "someone else's entry");

    ASSERT_TRUE(move_to_trash(file, TrashSetup::current()));
    EXPECT_EQ(testing::read_file(trash() / "files" / "clip.mp4"), "an older clip without its info");
    EXPECT_FALSE(fs::exists(trash() / "info" / "clip.mp4.trashinfo"))
        << "the info file of a name whose file was taken is removed";
    EXPECT_EQ(testing::read_file(trash() / "info" / "clip.2.mp4.trashinfo"),
              "someone else's entry");
    EXPECT_EQ(testing::read_file(trash() / "files" / "clip.3.mp4"), "new");
    EXPECT_EQ(read_info(trash() / "info" / "clip.3.mp4.trashinfo").path, file.native());
}

TEST_F(HomeTrash, PrecheckRefusesWithoutTouchingTheTrash) {
    testing::write_file(dir_ / "home" / "clips" / "real.mp4", "x");
    fs::create_symlink(dir_ / "home" / "clips" / "real.mp4", dir_ / "home" / "clips" / "link.mp4");
    // A relative path, a directory, a missing file and a symlink are each refused with the same
    // message form. The trash is never created.
    const fs::path refused[] = {"clips/real.mp4", dir_ / "home" / "clips",
                                dir_ / "home" / "clips" / "missing.mp4",
                                dir_ / "home" / "clips" / "link.mp4"};
    media::LinuxPlatform platform;
    for (const fs::path& path : refused) {
        const Result<void> moved = platform.move_to_recycle_bin(path);
        ASSERT_FALSE(moved) << path;
        EXPECT_EQ(moved.error().message, "not a file: " + path.native());
    }
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_TRUE(fs::exists(dir_ / "home" / "clips" / "real.mp4"));
}

// Runs `body` in a child process with a private user and mount namespace, where it may mount a
// tmpfs that vanishes with the child. Returns the child's report ("ok", or what went wrong), or
// none when this system lets no unprivileged user namespace be made.
template <class Body>
std::optional<std::string> in_private_mounts(Body body) {
    // The child writes its one report into this pipe; the parent reads it until end-of-file.
    int report[2];
    if (::pipe(report) != 0) {
        return "no pipe";
    }
    // The ids are read before the fork because, inside the new user namespace, they are unmapped
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string said;
        // A failed unshare and a failed mount both report "unshare", which the parent turns into
        // nullopt so the test skips.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            said = "unshare";
        } else {
            // An unprivileged process must deny setgroups before it may write gid_map. Each map
            // sends the caller's own id to itself, so the files it creates keep the caller's uid.
            testing::write_file("/proc/self/setgroups", "deny");
            testing::write_file("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid));
            testing::write_file("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid));
            // Private propagation keeps the tmpfs mounted by body from reaching the parent's mount
            // namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                said = "unshare";
            } else {
                said = body();
            }
        }
        (void)!::write(report[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[512];
    // End-of-file arrives only when the child exits, since the parent has already closed its own
    // write end.
    for (ssize_t got = 0; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (said == "unshare") {
        return std::nullopt;
    }
    return said;
}

TEST(TopTrash, AFileOnAnotherFileSystemGoesToTheTrashAtItsTop) {
    testing::TempDir dir;
    fs::create_directories(dir / "mnt");
    fs::create_directories(dir / "data");
    const TrashSetup setup{dir / "data" / "Trash", ::getuid()};
    const fs::path top = dir / "mnt";
    const std::string user = std::to_string(::getuid());
    const auto said = in_private_mounts([&]() -> std::string {
        if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
            return "mount failed";
        }
        std::string problems;
        // The body runs in the forked child, where gtest failures would not reach the parent, so
        // each failed check is gathered into the returned text.
        auto expect = [&](bool holds, std::string_view what) {
            if (!holds) {
                problems += std::string(what) + "; ";
            }
        };
        // The file system's own per-user trash, made on first use.
        fs::create_directories(top / "sub dir");
        testing::write_file(top / "sub dir" / "clip 1%.mp4", "on tmpfs");
        const Result<void> moved = move_to_trash(top / "sub dir" / "clip 1%.mp4", setup);
        expect(moved.has_value(), moved ? "" : moved.error().message);
        const fs::path own = top / (".Trash-" + user);
        expect(fs::exists(own / "files" / "clip 1%.mp4"), ".Trash-uid/files has the file");
        // Path is relative to the mount top and percent-encoded: the space becomes %20 and the %
        // becomes %25.
        expect(testing::read_file(own / "info" / "clip 1%.mp4.trashinfo")
                       .find("\nPath=sub%20dir/clip%201%25.mp4\n") != std::string::npos,
               "Path is relative to the top");
        struct stat info {};
        expect(::stat(own.c_str(), &info) == 0 && (info.st_mode & 0777) == 0700,
               ".Trash-uid is 0700");
        // home_trash is dir/data/Trash, so this checks that no home trash was created for a file
        // on the other file system.
        expect(!fs::exists(setup.home_trash->parent_path() / "Trash"),
               "the home trash is untouched");

        // The administrator's sticky .Trash takes precedence, with a folder per user.
        fs::create_directory(top / ".Trash");
        ::chmod((top / ".Trash").c_str(), 01777);
        // A sticky, world-writable .Trash (01777) now exists, so the file goes to .Trash/<uid>
        // rather than to .Trash-<uid>.
        testing::write_file(top / "second.mp4", "x");
        expect(move_to_trash(top / "second.mp4", setup).has_value(), "to .Trash/uid");
        expect(fs::exists(top / ".Trash" / user / "files" / "second.mp4"), ".Trash/uid/files");

        // No usable trash: never a copy to another file system.
        fs::remove_all(top / ".Trash");
        fs::remove_all(own);
        // With .Trash gone and .Trash-<uid> replaced by a plain file, no trash is usable on the
        // tmpfs. The move must fail and leave the file in place.
        testing::write_file(own, "not a folder");
        testing::write_file(top / "third.mp4", "x");
        const Result<void> refused = move_to_trash(top / "third.mp4", setup);
        expect(!refused && refused.error().message ==
                               "cannot move " + (top / "third.mp4").native() +
                                   " to the trash: its file system has no usable trash folder",
               refused ? "third moved" : refused.error().message);
        expect(fs::exists(top / "third.mp4"), "the refused file stays");
        return problems.empty() ? "ok" : problems;
    });
    if (!said) {
        GTEST_SKIP() << "this system makes no unprivileged user namespace, so no tmpfs can be "
                        "mounted for the test";
    }
    EXPECT_EQ(*said, "ok");
}

}  // namespace
}  // namespace nurvo::trash
