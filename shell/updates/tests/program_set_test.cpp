// A Linux release's programs: read from archives that tar made, and put in place as one set
// with failures injected at every step: nothing changes before the renames, and a failed rename
// puts the old programs back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "shell/updates/linux/program_set.h"
#include "shell/updates/linux/release_archive.h"

namespace nurvo::updates {
namespace {

using nurvo::testing::TempDir;

// Tests reading a Linux release archive into its four programs and installing those programs as
// one set. Archives are built by the system tar in ustar form from files in a temporary folder, so
// the reader meets real tar output as well as cut and non-archive bytes. The install tests take
// the operations from system_set_files and wrap one kind so that it fails on a chosen call. They
// then compare the app folder's names and contents with the old programs. Staging may write and
// link but must leave the programs as they were, and a rename failing partway through replace must
// leave the old set in place.
const std::vector<std::string> names{"nurvo", "nurvo-export", "nurvo-reencode", "nurvo-recorder"};

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The folder's files and their contents.
std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Only names and contents are kept, so any temporary or kept file left beside the programs
        // shows up as an extra key and fails the comparison.
        files[entry.path().filename().string()] = nurvo::testing::read_file(entry.path());
    }
    return files;
}

// `tar` run in `folder` with `arguments`; the archive's bytes.
std::vector<std::uint8_t> tar(const std::filesystem::path& folder, const std::string& arguments) {
    const std::filesystem::path archive = folder / "release.tar";
    // The folder and archive paths are single-quoted for the shell, but the arguments go in
    // unquoted so cases can add tar options such as --transform.
    const std::string command = "cd '" + folder.string() + "' && tar --format=ustar -cf '" +
                                archive.string() + "' " + arguments;
    // A failed tar run is recorded as a test failure, but the function still reads whatever the
    // archive file holds.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = nurvo::testing::read_file(archive);
    std::filesystem::remove(archive);
    return bytes_of(text);
}

TEST(ReleaseArchive, TheFourProgramsAreReadAndAnythingElseIsRefused) {
    TempDir folder;
    for (const std::string& name : names) {
        nurvo::testing::write_file(folder / name, "new " + name);
    }
    nurvo::testing::write_file(folder / "README", "extra");
    std::filesystem::create_directories(folder / "lib");
    // This order differs from names (nurvo, nurvo-export, nurvo-reencode, nurvo-recorder), yet the
    // read programs are checked in names order, so the reader must put them in that order rather
    // than keep the archive's order.
    const std::string four = "nurvo nurvo-recorder nurvo-export nurvo-reencode";
    struct Case {
        std::string name;
        std::vector<std::uint8_t> archive;
        std::string error;  // empty: read
    } cases[] = {
        {"the four", tar(folder.path(), four), ""},
        {"an extra file", tar(folder.path(), four + " README"),
         "the update's archive holds an unexpected entry: README"},
        {"a folder", tar(folder.path(), four + " lib"),
         "the update's archive holds an unexpected entry: lib/"},
        {"a program in a folder", tar(folder.path(), "--transform=s,^nurvo$,x/nurvo, " + four),
         "the update's archive holds an unexpected entry: x/nurvo"},
        {"one missing", tar(folder.path(), "nurvo nurvo-recorder nurvo-export"),
         "the update's archive lacks nurvo-reencode"},
        {"one twice", tar(folder.path(), "--hard-dereference " + four + " nurvo"),
         "the update's archive holds nurvo twice"},
        {"not an archive", bytes_of(std::string(2048, 'x')),
         "the update's archive cannot be read: "},
    };
    for (const Case& c : cases) {
        // In "one twice", tar's --hard-dereference stores the second nurvo as a full copy rather
        // than a hard link to the first, so the archive holds two ordinary entries with one name.
        SCOPED_TRACE(c.name);
        const auto programs = read_release_archive(c.archive);
        // Only the start of the message is compared, because the "not an archive" refusal
        // continues with the reader's own cause.
        if (!c.error.empty()) {
            ASSERT_FALSE(programs);
            EXPECT_TRUE(programs.error().message.starts_with(c.error)) << programs.error().message;
            continue;
        }
        ASSERT_TRUE(programs) << programs.error().message;
        ASSERT_EQ(programs->size(), names.size());
        for (std::size_t index = 0; index < names.size(); ++index) {
            EXPECT_EQ((*programs)[index].name, names[index]);
            EXPECT_EQ(text_of((*programs)[index].bytes), "new " + names[index]);
        }
    }
    // A cut archive is refused, not read in part.
    std::vector<std::uint8_t> cut = tar(folder.path(), four);
    // 700 bytes keeps the first 512-byte ustar header but ends inside that entry's 512-byte data
    // block, so the reader has to notice that the archive ends early.
    cut.resize(700);
    EXPECT_FALSE(read_release_archive(cut));
}

// Before each test, the four programs are written as "old <name>" in a temporary app folder. The
// release programs hold "new <name>", and old_files is what the folder must equal after any failed
// install.
class SetInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : names) {
            nurvo::testing::write_file(app / name, "old " + name);
            programs.push_back(ReleaseProgram{name, bytes_of("new " + name)});
            old_files[name] = "old " + name;
        }
    }

    // The system's operations, with operation `kind` failing on its `nth` call (1-based).
    static SetFiles failing(const std::string& kind, int nth) {
        SetFiles files = system_set_files();
        // The counter lives behind a shared pointer, so every copy of the wrapped operation counts
        // calls together; calls of the other kinds are not counted.
        const auto count = std::make_shared<int>(0);
        // With nth 3, the first two calls pass through to the real operation and the third fails.
        // Later calls pass again, because the count has gone beyond nth.
        const auto fails = [count, nth] { return ++*count == nth; };
        // A kind matching none of these leaves every operation real.
        if (kind == "write") {
            files.write_new = [real = files.write_new, fails](const auto& path, auto bytes) {
                return fails() ? Result<void>(fail("disk full")) : real(path, bytes);
            };
        } else if (kind == "link") {
            files.link = [real = files.link, fails](const auto& from, const auto& to) {
                return fails() ? Result<void>(fail("not permitted")) : real(from, to);
            };
        } else if (kind == "rename") {
            files.rename = [real = files.rename, fails](const auto& from, const auto& to) {
                return fails() ? Result<void>(fail("busy")) : real(from, to);
            };
        }
        return files;
    }

    TempDir app;
    std::vector<ReleaseProgram> programs;
    std::map<std::string, std::string> old_files;
};

// The messages show staging's order: one write per program in names order, so the third write is
// for nurvo-reencode. There is also one link per old program to keep it for a way back, and the
// second link is for nurvo-export.
TEST_F(SetInstall, AFailureBeforeTheRenamesChangesNothing) {
    struct Case {
        std::string kind;
        int nth;
        std::string error;
    } cases[] = {
        {"write", 1, "cannot write the update next to " + (app / "nurvo").string() + ": disk full"},
        {"write", 3,
         "cannot write the update next to " + (app / "nurvo-reencode").string() + ": disk full"},
        {"link", 2,
         "cannot keep " + (app / "nurvo-export").string() + " for a way back: not permitted"},
    };
    // Every case must leave the folder exactly as SetUp made it, so one case's failure cannot
    // affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + std::to_string(c.nth));
        {
            auto staged = ProgramSet::stage(app.path(), programs, failing(c.kind, c.nth));
            ASSERT_FALSE(staged);
            EXPECT_EQ(staged.error().message, c.error);
        }
        EXPECT_EQ(folder_files(app.path()), old_files);
    }
}

TEST_F(SetInstall, AFailedRenamePutsTheOldProgramsBack) {
    // Each expected message names names[nth - 1], so replace renames in names order, one program
    // per rename. With nth 4, three programs were already replaced and must be put back.
    for (const int nth : {1, 3, 4}) {
        SCOPED_TRACE(nth);
        {
            auto staged = ProgramSet::stage(app.path(), programs, failing("rename", nth));
            ASSERT_TRUE(staged) << staged.error().message;
            const Result<void> replaced = staged->replace();
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error().message,
                      "cannot replace " + (app / names[nth - 1]).string() + ": busy");
        }
        EXPECT_EQ(folder_files(app.path()), old_files);
    }
}

TEST_F(SetInstall, TheWholeSetIsReplacedAndNothingIsLeftBeside) {
    // A program the old set lacked is added with the rest.
    std::filesystem::remove(app / "nurvo-reencode");
    std::map<std::string, std::string> expected;
    auto staged = ProgramSet::stage(app.path(), programs, system_set_files());
    ASSERT_TRUE(staged) << staged.error().message;
    ASSERT_TRUE(staged->replace());
    // Nothing is left for the set's end to remove: the process may end first.
    for (const std::string& name : names) {
        expected[name] = "new " + name;
    }
    // This comparison runs while staged is still alive, so it shows that replace itself has
    // already removed every kept and temporary file.
    EXPECT_EQ(folder_files(app.path()), expected);
    expected.clear();
    for (const std::string& name : names) {
        expected[name] = "new " + name;
        // Each program must end up with mode 0755: owner read, write and execute, and read and
        // execute for group and others.
        EXPECT_EQ(std::filesystem::status(app / name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0755));
    }
    EXPECT_EQ(folder_files(app.path()), expected);
}

}  // namespace
}  // namespace nurvo::updates
