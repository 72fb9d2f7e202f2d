// Renames that never replace, files written and patched in place, reads at offsets, metadata and
// folder listings: the same tests run on Linux and, through Wine, on the Win32 half.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/readable_file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::os {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;
using namespace std::chrono_literals;

// Each case gets its own TempDir, so a "to" made for one case never reaches the next, and
// SCOPED_TRACE puts the case's text into any failure message.
TEST(RenameNoReplace, MovesOntoAFreeNameAndRefusesAnOccupiedOne) {
    enum class Target { free, file, folder };
    struct Case {
        const char* what;
        Target target;
        bool moves;
    };
    const Case cases[] = {
        {"free name", Target::free, true},
        {"existing file", Target::file, false},
        {"existing folder", Target::folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "from", "new");
        // A free target needs no setup; the other two cases occupy "to" first, with a file or with
        // a folder.
        if (c.target == Target::file) {
            write_file(dir / "to", "old");
        } else if (c.target == Target::folder) {
            ASSERT_TRUE(make_directories(dir / "to"));
        }
        auto renamed = rename_no_replace(dir / "from", dir / "to");
        if (c.moves) {
            ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
            EXPECT_EQ(read_file(dir / "to"), "new");
            EXPECT_FALSE(std::filesystem::exists(dir / "from"));
        } else {
            // A refused rename must report exactly already_exists, and the later checks show that
            // it moved nothing: "from" still holds "new", and the occupant of "to" is still in
            // place.
            ASSERT_FALSE(renamed.has_value());
            EXPECT_EQ(renamed.error().kind, ErrorKind::already_exists) << renamed.error().message;
            EXPECT_EQ(read_file(dir / "from"), "new");
            if (c.target == Target::file) {
                EXPECT_EQ(read_file(dir / "to"), "old");
            } else {
                EXPECT_TRUE(std::filesystem::is_directory(dir / "to"));
            }
        }
    }
}

// Besides the not-found kind, the message must carry the literal text "(os error ", which the
// error formatting appends to failures that come from the system.
TEST(RenameNoReplace, MissingSourceIsNotFound) {
    TempDir dir;
    auto renamed = rename_no_replace(dir / "missing", dir / "to");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_TRUE(renamed.error().is_not_found()) << renamed.error().message;
    EXPECT_NE(renamed.error().message.find("(os error "), std::string::npos);
}

// A view, not a copy: the span points into the text's characters, so it lives only as long as they
// do. The literals passed in these tests last for the whole program.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "header=0000;body" is 16 bytes. Seeking to 7 lands on the first '0' and "1234" overwrites four
// bytes in place. Seeking to 16 is the end, so "+tail" extends the file to 21 bytes.
TEST(OutputFile, SeeksToPatchWhatItWrote) {
    TempDir dir;
    const auto path = dir / "out.bin";
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write_all(bytes_of("header=0000;body")));
    ASSERT_TRUE(file->seek(7));
    ASSERT_TRUE(file->write_all(bytes_of("1234")));
    ASSERT_TRUE(file->seek(16));
    ASSERT_TRUE(file->write_all(bytes_of("+tail")));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(path), "header=1234;body+tail");
}

// The old content is 27 bytes and "new" is 3, so a read of exactly "new" shows that the open
// truncated the file rather than writing over its start.
TEST(OutputFile, OpenExistingEmptiesAFileAndNeverMakesOne) {
    TempDir dir;
    const auto path = dir / "out.bin";
    write_file(path, "an older and longer content");
    auto file = OutputFile::open_existing(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write_all(bytes_of("new")));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(path), "new");

    const auto missing = dir / "missing.bin";
    auto refused = OutputFile::open_existing(missing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is_not_found()) << refused.error().message;
    // Checked after the failed open, to show that open_existing never creates a file as a side
    // effect.
    EXPECT_FALSE(std::filesystem::exists(missing)) << "the open must not create the file";
}

// The name is removed while the handle is still open; writes through the handle go on succeeding,
// and after the close no file is left at the path.
TEST(OutputFile, AFileOpenedExistingCanBeRemovedWhileItIsWritten) {
    TempDir dir;
    const auto path = dir / "out.bin";
    write_file(path, "");
    auto file = OutputFile::open_existing(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(remove_file(path)) << "the writer shares the file for deletion";
    EXPECT_TRUE(file->write_all(bytes_of("still writable")));
    EXPECT_TRUE(file->close());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The reader opens the file while the writer still holds it. The reader's size and reads follow
// the file as it grows rather than fixing it at the open.
TEST(ReadableFile, ReadsAtOffsetsWhileAWriterHoldsTheFile) {
    TempDir dir;
    const auto path = dir / "growing.bin";
    auto writer = OutputFile::create(path);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write_all(bytes_of("0123456789")));

    auto reader = ReadableFile::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    EXPECT_EQ(*reader->size(), 10u);
    std::vector<std::uint8_t> bytes(4);
    ASSERT_TRUE(reader->read_exact_at(3, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");

    // An offset of 8 plus 4 bytes needs 12, but only 10 exist, so the exact read fails with
    // end_of_file_message instead of returning a short read.
    auto past_end = reader->read_exact_at(8, bytes);
    ASSERT_FALSE(past_end.has_value());
    EXPECT_EQ(past_end.error().message, end_of_file_message);

    ASSERT_TRUE(writer->write_all(bytes_of("ab")));
    EXPECT_EQ(*reader->size(), 12u);
    // After "ab" is appended the file has 12 bytes, so the same request now succeeds and returns
    // bytes 8 to 11.
    ASSERT_TRUE(reader->read_exact_at(8, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "89ab");
}

// Windows refuses to replace a file while a reader holds it open. A reader that holds it for a
// while (a virus scanner, or a load on a busy machine) delays the replacement, never fails it.
TEST(ReplaceFile, WaitsForAReaderThatHoldsTheTargetForAWhile) {
    TempDir dir;
    write_file(dir / "to", "old");
    write_file(dir / "from", "new");
    auto reader = ReadableFile::open(dir / "to");
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    // The reader is moved into an optional so that the closer thread can release it with reset()
    // while this thread is inside replace_file.
    std::optional<ReadableFile> held(std::move(*reader));
    std::thread closer([&held] {
        std::this_thread::sleep_for(700ms);
        held.reset();
    });
    auto replaced = replace_file(dir / "from", dir / "to");
    // The join comes before any ASSERT: a failed ASSERT returns at once, and destroying a joinable
    // std::thread calls std::terminate.
    closer.join();
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
    EXPECT_EQ(read_file(dir / "to"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "from"));
}

TEST(ReadableFile, MissingFileIsNotFound) {
    TempDir dir;
    auto reader = ReadableFile::open(dir / "missing");
    ASSERT_FALSE(reader.has_value());
    EXPECT_TRUE(reader.error().is_not_found()) << reader.error().message;
}

// Whole seconds only on Windows: the library's setter there has no finer resolution.
#ifdef _WIN32
constexpr std::int64_t sub_second_ms = 0;
#else
// On other systems a quarter second is added to the whole-second times, so the tests can check
// that milliseconds survive.
constexpr std::int64_t sub_second_ms = 250;
#endif

// Turns Unix milliseconds into a sys_time, then into the filesystem clock through
// file_clock::from_sys, so the tests do not depend on that clock's epoch.
void set_modified_ms(const std::filesystem::path& path, std::int64_t unix_ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> when{milliseconds(unix_ms)};
    std::filesystem::last_write_time(path, file_clock::from_sys(when));
}

TEST(Metadata, GivesTypeSizeAndLastWriteTime) {
    TempDir dir;
    write_file(dir / "five", "12345");
    set_modified_ms(dir / "five", 1'609'459'200'000 + sub_second_ms);  // 2021-01-01 UTC
    ASSERT_TRUE(make_directories(dir / "folder"));

    auto file = metadata(dir / "five");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(file->type, FileType::file);
    EXPECT_EQ(file->size_bytes, 5u);
    // The exact match shows that metadata reports milliseconds since the Unix epoch, without
    // rounding to seconds on systems where sub_second_ms is nonzero.
    EXPECT_EQ(file->modified_ms, 1'609'459'200'000 + sub_second_ms);

    // Without a link involved, metadata_no_follow still reports a plain folder as a directory.
    auto folder = metadata_no_follow(dir / "folder");
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(folder->type, FileType::directory);

    auto missing = metadata(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_not_found()) << missing.error().message;
}

TEST(Metadata, TimesBefore1970AreZero) {
    TempDir dir;
    write_file(dir / "old", "");
    // One day before the epoch; metadata must report 0 here, not a negative time.
    set_modified_ms(dir / "old", -86'400'000);  // 1969-12-31
    auto info = metadata(dir / "old");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->modified_ms, 0);
}

// Wine 8 makes neither symbolic links nor junctions (its call reports success and does nothing),
// so there the link cases skip.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    // True only when the create reported no error and the path really is a symlink afterwards, so
    // a create that claims success but makes nothing counts as failure.
    return !error && std::filesystem::is_symlink(std::filesystem::symlink_status(link, error));
}

TEST(Metadata, FollowsLinksOnlyWhenAsked) {
    TempDir dir;
    write_file(dir / "target", "1234567");
    // "gone" is never created, so "dangling" points at nothing.
    if (!make_link(dir / "target", dir / "link") || !make_link(dir / "gone", dir / "dangling")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    auto followed = metadata(dir / "link");
    ASSERT_TRUE(followed.has_value()) << followed.error().message;
    EXPECT_EQ(followed->type, FileType::file);
    EXPECT_EQ(followed->size_bytes, 7u);

    auto itself = metadata_no_follow(dir / "link");
    ASSERT_TRUE(itself.has_value()) << itself.error().message;
    EXPECT_EQ(itself->type, FileType::link);

    // Following a dangling link fails, yet the link itself can still be described without
    // following it.
    EXPECT_FALSE(metadata(dir / "dangling").has_value());
    auto dangling = metadata_no_follow(dir / "dangling");
    ASSERT_TRUE(dangling.has_value()) << dangling.error().message;
    EXPECT_EQ(dangling->type, FileType::link);
}

// Returns a pointer into entries, or nullptr when no entry has that name; the pointer stays usable
// only while the vector is left unchanged.
const DirectoryEntry* find(const std::vector<DirectoryEntry>& entries, std::string_view name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DirectoryEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

TEST(ListDirectory, GivesNamesTypesSizesAndTimesWithoutDots) {
    TempDir dir;
    const std::string utf8_name = "Cl\xC3\xADp \xF0\x9F\x8E\xAE.mp4";
    // The name goes through path_from_utf8 because on Windows a narrow string given straight to a
    // path is read in the native narrow encoding, not as UTF-8.
    write_file(dir.path() / path_from_utf8(utf8_name), "abcdef");
    set_modified_ms(dir.path() / path_from_utf8(utf8_name), 1'700'000'000'000 + sub_second_ms);
    write_file(dir / "empty.txt", "");
    ASSERT_TRUE(make_directories(dir / "sub"));
    write_file(dir / "sub" / "inner", "not listed");

    auto entries = list_directory(dir.path());
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    // Three entries: the clip, empty.txt and sub. The count shows that the listing is not
    // recursive and that sub/inner is left out.
    EXPECT_EQ(entries->size(), 3u);
    EXPECT_EQ(find(*entries, "."), nullptr);
    EXPECT_EQ(find(*entries, ".."), nullptr);

    const DirectoryEntry* clip = find(*entries, utf8_name);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->info.type, FileType::file);
    EXPECT_EQ(clip->info.size_bytes, 6u);
    EXPECT_EQ(clip->info.modified_ms, 1'700'000'000'000 + sub_second_ms);

    const DirectoryEntry* sub = find(*entries, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->info.type, FileType::directory);

    const DirectoryEntry* empty = find(*entries, "empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->info.size_bytes, 0u);
}

// Links are reported as links whether they point at a file or at a folder, and the target keeps
// its own file type.
TEST(ListDirectory, FlagsLinksWithoutFollowingThem) {
    TempDir dir;
    write_file(dir / "target.mp4", "12345678");
    ASSERT_TRUE(make_directories(dir / "folder"));
    if (!make_link(dir / "target.mp4", dir / "link.mp4") ||
        !make_link(dir / "folder", dir / "folder-link")) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    auto entries = list_directory(dir.path());
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    const DirectoryEntry* link = find(*entries, "link.mp4");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->info.type, FileType::link);
    const DirectoryEntry* folder_link = find(*entries, "folder-link");
    ASSERT_NE(folder_link, nullptr);
    EXPECT_EQ(folder_link->info.type, FileType::link);
    const DirectoryEntry* target = find(*entries, "target.mp4");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->info.type, FileType::file);
}

TEST(ListDirectory, EmptyMissingAndNotAFolder) {
    TempDir dir;
    ASSERT_TRUE(make_directories(dir / "empty"));
    auto empty = list_directory(dir / "empty");
    ASSERT_TRUE(empty.has_value()) << empty.error().message;
    EXPECT_TRUE(empty->empty());

    auto missing = list_directory(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_not_found()) << missing.error().message;

    write_file(dir / "file", "x");
    // Listing a plain file must fail; only the failure is checked, not its kind.
    EXPECT_FALSE(list_directory(dir / "file").has_value());
}

#ifndef _WIN32
// 0xFF cannot appear in UTF-8. The entry is still listed, with that byte replaced by the UTF-8
// form of the replacement character U+FFFD (EF BF BD).
TEST(ListDirectory, NamesThatAreNotUtf8AreReplacedNotDropped) {
    TempDir dir;
    write_file(dir.path() / std::filesystem::path("bad\xFF.mp4"), "x");
    auto entries = list_directory(dir.path());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, "bad\xEF\xBF\xBD.mp4");
}
#endif

}  // namespace
}  // namespace nurvo::os
