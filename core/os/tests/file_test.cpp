/*
 * Exercises the file shim through real files in a fresh TempDir per test: appending with
 * AppendFile, renaming and removing files that are still open, and OutputFile::current_path as
 * names change. It also checks the kind and the "(os error " text of errors, UTF-8 names, folder
 * creation, whole-file reads and write_file_durably. The tests against /dev/full and the rename
 * checks on current_path run only outside Windows.
 */
#include "core/os/file.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/testing/temp_dir.h"

namespace nurvo::os {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

TEST(AppendFile, AppendsAndReportsSize) {
    TempDir dir;
    const auto path = dir / "a.log";
    write_file(path, "old\n");
    auto file = AppendFile::open(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    // "old\n" is 4 bytes; appending "new\n" makes 8, and size() reports the file's length, not
    // what this handle wrote.
    EXPECT_EQ(*file->size(), 4u);
    ASSERT_TRUE(file->write_all("new\n"));
    EXPECT_EQ(*file->size(), 8u);
    EXPECT_EQ(read_file(path), "old\nnew\n");
}

TEST(AppendFile, OpenFileCanBeRenamedAndRemovedWhileOpen) {
    TempDir dir;
    const auto path = dir / "a.log";
    auto file = AppendFile::open(path);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write_all("one\n"));
    // The handle keeps writing to the same file under its new name, so "two\n" lands in a.log.1
    // after "one\n".
    ASSERT_TRUE(rename_replacing(path, dir / "a.log.1")) << "rename of an open file";
    ASSERT_TRUE(file->write_all("two\n"));
    file->close();
    EXPECT_EQ(read_file(dir / "a.log.1"), "one\ntwo\n");

    auto reopened = AppendFile::open(path);
    ASSERT_TRUE(reopened.has_value());
    ASSERT_TRUE(remove_file(path)) << "delete of an open file";
}

// Where an open file is after renames of it and of its folder; none once it has no name.
TEST(OutputFile, CurrentPathFollowsRenamesOfTheFileAndItsFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    Result<OutputFile> file = OutputFile::create(dir / "a" / "f.part");
    ASSERT_TRUE(file) << file.error().message;
    // weakly_canonical on both sides makes a temp folder reached through a link compare equal;
    // with no current path the result is an empty path, which never matches.
    const auto where = [&] {
        std::optional<std::filesystem::path> now = file->current_path();
        return now ? std::filesystem::weakly_canonical(*now) : std::filesystem::path();
    };
    EXPECT_EQ(where(), std::filesystem::weakly_canonical(dir / "a" / "f.part"));
#ifndef _WIN32
    // Not on Windows: Wine gives a handle's final path as it was opened, and Windows refuses
    // to rename a folder holding an open file.
    std::filesystem::rename(dir / "a" / "f.part", dir / "a" / "g.part");
    EXPECT_EQ(where(), std::filesystem::weakly_canonical(dir / "a" / "g.part"));
    std::filesystem::rename(dir / "a", dir / "b");
    EXPECT_EQ(where(), std::filesystem::weakly_canonical(dir / "b" / "g.part"));
    // Once the file has no name left, current_path must report none.
    std::filesystem::remove(dir / "b" / "g.part");
    EXPECT_FALSE(file->current_path().has_value());
#endif
    ASSERT_TRUE(file->close());
}

TEST(FileShim, RenameReplacesAndErrorsNameTheirKind) {
    TempDir dir;
    write_file(dir / "from", "new");
    write_file(dir / "to", "old");
    ASSERT_TRUE(rename_replacing(dir / "from", dir / "to"));
    EXPECT_EQ(read_file(dir / "to"), "new");

    auto missing = remove_file(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_not_found());
    EXPECT_NE(missing.error().message.find("(os error "), std::string::npos)
        << missing.error().message;

    // The open fails as not found, so AppendFile::open does not create missing parent folders.
    auto in_missing_folder = AppendFile::open(dir / "no" / "such" / "file");
    ASSERT_FALSE(in_missing_folder.has_value());
    EXPECT_TRUE(in_missing_folder.error().is_not_found()) << in_missing_folder.error().message;
}

TEST(FileShim, Utf8PathsRoundTrip) {
    TempDir dir;
    const std::string name = "Cl\xC3\xADp \xE2\x86\x92 \xF0\x9F\x8E\xAE.log";
    const auto path = dir.path() / path_from_utf8(name);
    auto file = AppendFile::open(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    file->close();
    // The file name turned back into UTF-8 must give exactly the bytes it was made from.
    EXPECT_EQ(path_to_utf8(path.filename()), name);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileShim, CreateDirectoriesFailsBelowAFile) {
    TempDir dir;
    write_file(dir / "file", "");
    EXPECT_TRUE(make_directories(dir / "a" / "b"));
    // A component that is a file blocks folder creation beneath it.
    EXPECT_FALSE(make_directories(dir / "file" / "sub").has_value());
}

TEST(FileShim, ReadFileTellsMissingFromUnreadable) {
    TempDir dir;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Since 7 is odd, i * 7 cycles through all 256 byte values, zero included, so a read that
        // stops at a NUL or treats the content as text would fail the comparison.
        bytes[i] = static_cast<char>(i * 7);
    }
    write_file(dir / "big", bytes);
    auto read = os::read_file(dir / "big");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, bytes);

    write_file(dir / "empty", "");
    // value_or tells an empty successful read ("") apart from a failure ("not read").
    EXPECT_EQ(os::read_file(dir / "empty").value_or("not read"), "");

    // A missing file, a missing folder, or a file where a folder should be: not found.
    write_file(dir / "file", "x");
    for (const auto& missing : {dir / "missing", dir / "no" / "config.toml", dir / "file" / "x"}) {
        auto result = os::read_file(missing);
        ASSERT_FALSE(result.has_value()) << missing;
        EXPECT_TRUE(result.error().is_not_found()) << result.error().message;
    }

    // A folder where the file should be is there, but cannot be read.
    std::filesystem::create_directory(dir / "folder");
    auto folder = os::read_file(dir / "folder");
    ASSERT_FALSE(folder.has_value());
    // A folder exists, so the error must not be not-found, and it still carries the system's error
    // text.
    EXPECT_FALSE(folder.error().is_not_found()) << folder.error().message;
    EXPECT_NE(folder.error().message.find("(os error "), std::string::npos);
}

TEST(FileShim, WriteFileDurablyCreatesOrTruncates) {
    TempDir dir;
    ASSERT_TRUE(write_file_durably(dir / "a", "first, longer content"));
    EXPECT_EQ(read_file(dir / "a"), "first, longer content");
    // The second content is shorter, so the exact comparison shows that no tail of the first
    // content remains.
    ASSERT_TRUE(write_file_durably(dir / "a", "second"));
    EXPECT_EQ(read_file(dir / "a"), "second");
    ASSERT_TRUE(write_file_durably(dir / "a", ""));
    EXPECT_EQ(read_file(dir / "a"), "");

    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(write_file_durably(dir / "folder", "x").has_value());
    EXPECT_FALSE(write_file_durably(dir / "missing" / "a", "x").has_value());
    EXPECT_TRUE(flush_directory(dir.path()));
}

#ifndef _WIN32
// A write that fails after the file was opened (a full disk) is reported.
TEST(FileShim, WriteFileDurablyReportsAFailedWrite) {
    // Opening /dev/full succeeds but every write to it fails for lack of space, so this reaches
    // the write path's error report.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    auto written = write_file_durably("/dev/full", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("(os error "), std::string::npos);
}
#endif

}  // namespace
}  // namespace nurvo::os
