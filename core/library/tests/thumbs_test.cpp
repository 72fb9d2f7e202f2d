// The picture cache: keys, lookup, saving and pruning.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "core/library/thumbs.h"
#include "core/os/file_info.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::set_modified;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;
using Bytes = std::vector<std::uint8_t>;

// Each case pins the key for one size and time, so any change to the hashing or to the order of
// its two fields breaks these expectations; the third case shows that a zero size and a zero time
// still give a full key.
TEST(ThumbKey, MatchesKnownKeys) {
    struct Case {
        std::uint64_t bytes;
        std::int64_t modified_ms;
        const char* key;
    };
    const Case cases[] = {
        {1'048'576, 1'735'848'903'000, "a1c04afd0ebdb15f"},
        {1'048'576, 1'700'000'000'000, "697ac3f26dc59473"},
        {0, 0, "163febc97b34adc3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thumb_key(c.bytes, c.modified_ms), c.key) << c.bytes << " " << c.modified_ms;
    }
    // Leading zero digits are kept: always 16 digits.
    for (std::uint64_t bytes = 0; bytes < 5000; ++bytes) {
        // With the time fixed at 7, every size below 5,000 must still give 16 digits, because the
        // zero-padded format keeps a hash with leading zero nibbles at full length.
        ASSERT_EQ(thumb_key(bytes, 7).size(), 16u) << bytes;
    }
    // Size and time are separate fields, not one run of bytes.
    EXPECT_NE(thumb_key(1, 2), thumb_key(2, 1));
}

TEST(ThumbPath, AcceptsKeysInEitherCaseAndOnlyALowercaseExtension) {
    TempDir dir;
    std::filesystem::create_directories(dir / "thumbs");
    write_file(dir / "thumbs" / "a1c04afd0ebdb15f.jpg", "\xFF\xD8\xFF");
    // This folder has a picture's name, so the last refused case passes the digit check and is
    // turned away only by its file type.
    std::filesystem::create_directories(dir / "thumbs" / "00000000000000aa.jpg");

    const auto found = thumb_path(dir.path(), "a1c04afd0ebdb15f.jpg");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir / "thumbs" / "a1c04afd0ebdb15f.jpg");
    EXPECT_TRUE(thumb_path(dir.path(), "a1c04afd0ebdb15f").has_value());

    // Each of these fails for its own reason. ".JPG" is not stripped, which leaves 20 characters.
    // 15 and 17 digits miss the exact length. 'g' is not hexadecimal. The path with slashes and
    // the empty name are not 16 hex digits. The last name is valid but names a folder.
    for (const char* refused : {"a1c04afd0ebdb15f.JPG", "a1c04afd0ebdb15", "a1c04afd0ebdb15fa",
                                "g1c04afd0ebdb15f", "../thumbs/a1c04", "", "00000000000000aa"}) {
        EXPECT_FALSE(thumb_path(dir.path(), refused).has_value()) << refused;
    }
    // Upper-case digits name their own file: found where the file system ignores case only.
    const auto upper = thumb_path(dir.path(), "A1C04AFD0EBDB15F.jpg");
    // thumb_path keeps the case of the requested digits in the file name, so the answer depends
    // only on whether the file system finds the upper-case name.
    EXPECT_EQ(upper.has_value(), std::filesystem::exists(dir / "thumbs" / "A1C04AFD0EBDB15F.jpg"));
}

TEST(ThumbPath, RefusesALink) {
#ifdef _WIN32
    GTEST_SKIP() << "links need privileges on Windows";
#else
    TempDir dir;
    std::filesystem::create_directories(dir / "thumbs");
    write_file(dir / "real.jpg", "\xFF\xD8\xFF");
    // The picture name is a symbolic link to a regular file outside the thumbs folder.
    std::filesystem::create_symlink(dir / "real.jpg", dir / "thumbs" / "a1c04afd0ebdb15f.jpg");
    // The metadata follows the link to a regular file: that is served.
    EXPECT_TRUE(thumb_path(dir.path(), "a1c04afd0ebdb15f").has_value());
    // Removing the target leaves a dangling link, whose metadata lookup fails, so nothing is
    // served.
    std::filesystem::remove(dir / "real.jpg");
    EXPECT_FALSE(thumb_path(dir.path(), "a1c04afd0ebdb15f").has_value());
#endif
}

TEST(ThumbnailSave, ChecksTheJpegLimits) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip");
    struct Case {
        Bytes bytes;
        bool stored;
    };
    // largest is exactly max_thumb_bytes long and starts with the three bytes is_jpeg requires;
    // too_large is the same with one byte added.
    Bytes largest(max_thumb_bytes, 0);
    largest[0] = 0xFF;
    largest[1] = 0xD8;
    largest[2] = 0xFF;
    Bytes too_large = largest;
    too_large.push_back(0);
    // Among the rejections, two bytes are too few, and the last two cases differ from the required
    // start in their first or third byte.
    const std::vector<Case> cases = {
        {{0xFF, 0xD8, 0xFF}, true},
        {largest, true},
        {too_large, false},
        {{0xFF, 0xD8}, false},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A}, false},
        {{0xFF, 0xD8, 0xFE, 0x00}, false},
    };
    for (const Case& c : cases) {
        auto key = save_thumbnail(dir.path(), "a.mp4", c.bytes);
        EXPECT_EQ(key.has_value(), c.stored) << c.bytes.size();
        if (!key) {
            // Every rejected case gets this one message, because the byte check runs before the
            // clip is looked up.
            EXPECT_EQ(key.error().message, "not a JPEG thumbnail");
        }
    }
}

TEST(ThumbnailSave, StoresUnderTheClipsKeyAndReplaces) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip bytes");
    const auto info = os::metadata(dir / "a.mp4");
    ASSERT_TRUE(info.has_value());

    auto first = save_thumbnail(dir.path(), "a.mp4", Bytes{0xFF, 0xD8, 0xFF, 1});
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, thumb_key(info->size_bytes, info->modified_ms));
    auto second = save_thumbnail(dir.path(), "a.mp4", Bytes{0xFF, 0xD8, 0xFF, 2});
    ASSERT_TRUE(second.has_value());
    // Saving again for an unchanged clip gives the same key, and the second picture's bytes
    // replace the first's.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read_file(dir / "thumbs" / (*first + ".jpg")), std::string("\xFF\xD8\xFF\x02", 4));
    // The temporary file has been renamed over the picture, so none is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "thumbs" / (*first + ".jpg.tmp")));

    // Errors from finding the clip come back in their own wording, without thumbnail_error's
    // prefix.
    EXPECT_EQ(save_thumbnail(dir.path(), "b.mp4", Bytes{0xFF, 0xD8, 0xFF}).error().message,
              "clip not found: b.mp4");
    EXPECT_EQ(save_thumbnail(dir.path(), ".b.mp4", Bytes{0xFF, 0xD8, 0xFF}).error().message,
              "not a clip: .b.mp4");
}

TEST(ThumbnailSave, WordsAWriteFailure) {
    TempDir dir;
    write_file(dir / "a.mp4", "clip bytes");
    const auto info = os::metadata(dir / "a.mp4");
    ASSERT_TRUE(info.has_value());
    const std::string key = thumb_key(info->size_bytes, info->modified_ms);
    // A folder where the temporary file must go.
    std::filesystem::create_directories(dir / "thumbs" / (key + ".jpg.tmp"));
    // The save fails at the temporary path, and the failing step's error comes back with
    // thumbnail_error's prefix.
    auto saved = save_thumbnail(dir.path(), "a.mp4", Bytes{0xFF, 0xD8, 0xFF});
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message.starts_with("cannot save the thumbnail: "))
        << saved.error().message;
    EXPECT_EQ(thumbnail_error(Error{"disk full"}).message, "cannot save the thumbnail: disk full");
}

TEST(PruneThumbs, DeletesTheOldestBeyondTheLimitAndNothingElse) {
    TempDir dir;
    const std::filesystem::path thumbs = dir / "thumbs";
    std::filesystem::create_directories(thumbs);
    constexpr std::size_t limit = 5;
    // Eight pictures against a limit of five, so the first round has three to delete.
    const std::size_t count = limit + 3;
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < count; ++i) {
        // Upper-case digits are pictures too.
        const std::size_t key = 0xabc0 + i;
        // Even indices get lowercase digits and odd ones upper-case, over the distinct keys 0xabc0
        // to 0xabc7.
        paths.push_back(thumbs / (i % 2 == 0 ? fmt::format("{:016x}.jpg", key)
                                             : fmt::format("{:016X}.jpg", key)));
        write_file(paths.back(), "\xFF\xD8\xFF");
        // Start times run from 100 s to 107 s, rising with the index.
        set_modified(paths.back(), std::chrono::seconds(100 + static_cast<long>(i)));
    }
    // The oldest three by time, not by name: the last files written. Of two equal times the
    // lesser path goes first.
    set_modified(paths[count - 1], std::chrono::seconds(1));
    set_modified(paths[count - 2], std::chrono::seconds(3));
    set_modified(paths[count - 3], std::chrono::seconds(2));
    set_modified(paths[count - 4], std::chrono::seconds(3));
    // paths[4] and paths[6] share 3 s, and paths[4] is the lesser path. The order is therefore
    // paths[7] (1 s), paths[5] (2 s), then paths[4].
    ASSERT_LT(paths[count - 4], paths[count - 2]);
    // Never counted nor deleted, however old. None shares a name with a picture on a file
    // system that ignores case.
    const std::vector<std::filesystem::path> others = {
        thumbs / "000000000000abc0.jpg.tmp", thumbs / "notes.txt", thumbs / "ffffffffffffffff.JPG",
        thumbs / "000000000000abc.jpg"};
    // These names fail is_picture_name: a ".tmp" suffix, a name that is not hex, an upper-case
    // ".JPG" extension, and 15 digits.
    for (const auto& other : others) {
        write_file(other, "x");
        // Time 0 makes these the oldest files in the folder, so deleting any of them by age would
        // show.
        set_modified(other, std::chrono::seconds(0));
    }

    // Twice: at the limit nothing more goes.
    for (int round = 1; round <= 2; ++round) {
        // The second round finds exactly five pictures and returns before sorting.
        prune_thumbs(thumbs, limit);
        for (std::size_t i = 0; i < count; ++i) {
            // The deleted three are indices 7, 5 and 4, as the sort traced above gives.
            const bool gone = i == count - 1 || i == count - 3 || i == count - 4;
            EXPECT_EQ(std::filesystem::exists(paths[i]), !gone) << round << " " << paths[i];
        }
        for (const auto& other : others) {
            EXPECT_TRUE(std::filesystem::exists(other)) << round << " " << other;
        }
    }
    // list_directory fails on the missing folder, and prune_thumbs returns without error.
    prune_thumbs(dir / "missing", limit);  // a missing folder is no error
}

TEST(PruneThumbs, KeepsTwentyFiveThousandByDefault) {
#ifdef _WIN32
    GTEST_SKIP() << "25,001 files take minutes under Wine; the limit itself is tested above";
#endif
    TempDir dir;
    const std::filesystem::path thumbs = dir / "thumbs";
    std::filesystem::create_directories(thumbs);
    // The loop runs max_thumbs + 1 times, one file over the default limit.
    for (std::size_t i = 0; i <= max_thumbs; ++i) {
        write_file(thumbs / fmt::format("{:016x}.jpg", i), "\xFF\xD8\xFF");
    }
    prune_thumbs(thumbs);
    const auto left = std::distance(std::filesystem::directory_iterator(thumbs),
                                    std::filesystem::directory_iterator());
    // Exactly one file is removed by the default limit.
    EXPECT_EQ(static_cast<std::size_t>(left), max_thumbs);
}

}  // namespace
}  // namespace nurvo::library
