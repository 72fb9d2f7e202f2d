#include "core/os/file.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(rename_replacing(path, dir / "a.log.1")) << "rename of an open file";
    ASSERT_TRUE(file->write_all("two\n"));
    file->close();
    EXPECT_EQ(read_file(dir / "a.log.1"), "one\ntwo\n");

    auto reopened = AppendFile::open(path);
    ASSERT_TRUE(reopened.has_value());
    ASSERT_TRUE(remove_file(path)) << "delete of an open file";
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
    EXPECT_EQ(path_to_utf8(path.filename()), name);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(FileShim, CreateDirectoriesFailsBelowAFile) {
    TempDir dir;
    write_file(dir / "file", "");
    EXPECT_TRUE(make_directories(dir / "a" / "b"));
    EXPECT_FALSE(make_directories(dir / "file" / "sub").has_value());
}

}  // namespace
}  // namespace nurvo::os
