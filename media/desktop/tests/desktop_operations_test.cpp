// The portable halves of the desktop operations: the clipboard's file-drop block, the save
// dialog's suggested name, the recycle pre-check and file URIs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "media/desktop/clipboard_text.h"
#include "media/desktop/file_drop.h"
#include "media/desktop/file_uri.h"
#include "media/desktop/recycle_check.h"
#include "media/desktop/save_name.h"

namespace nurvo::desktop {
namespace {

// Reads a little-endian 32-bit value, the byte order in which the block's header is checked.
// `offset + 3` must lie inside `bytes`.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// Reads one little-endian UTF-16 unit from two bytes.
char16_t unit_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<char16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

TEST(FileDropBlock, TwoPathsEachEndedByAZeroThenOneMore) {
    const std::vector<std::u16string> paths{u"C:\\Clips\\a.mp4",
                                            u"D:\\\u00e9t\u00e9 \U0001F3AE.mp4"};
    const std::vector<std::uint8_t> block = file_drop_block(paths);
    const std::size_t units = paths[0].size() + paths[1].size();
    // The block is a 20-byte header followed by two bytes per unit. Here that is 14 + 13 path
    // units, a zero after each path and one final zero: 30 units, so 80 bytes.
    ASSERT_EQ(block.size(), 20 + 2 * (units + 2 + 1));
    EXPECT_EQ(u32_at(block, 0), 20u) << "the list starts after the header";
    EXPECT_EQ(u32_at(block, 4), 0u);
    EXPECT_EQ(u32_at(block, 8), 0u);
    EXPECT_EQ(u32_at(block, 12), 0u);
    EXPECT_EQ(u32_at(block, 16), 1u) << "wide";
    std::u16string list;
    for (std::size_t offset = 20; offset < block.size(); offset += 2) {
        list.push_back(unit_at(block, offset));
    }
    EXPECT_EQ(list, paths[0] + u'\0' + paths[1] + u'\0' + u'\0');
    // In the second path, "D:\été " fills indices 0 to 6, so index 7 holds the emoji's high
    // surrogate and index 8 its low one.
    EXPECT_EQ(list[paths[0].size() + 1 + 7], u'\xD83C') << "a surrogate pair stays two units";
}

TEST(FileDropBlock, NoPathsIsTheHeaderAndOneZero) {
    const std::vector<std::uint8_t> block = file_drop_block({});
    // The 20 header bytes, then a single zero unit that ends the empty list.
    ASSERT_EQ(block.size(), 22u);
    EXPECT_EQ(unit_at(block, 20), 0);
}

TEST(CleanSaveName, ForbiddenCharactersBecomeSpacesAndTheEndsAreTrimmed) {
    struct Case {
        std::string_view name;
        std::string_view cleaned;
    };
    // Replacements are not collapsed. In the first case, " **2**" becomes a space and two more
    // spaces before the 2 and two after it, giving "Fight   2  .mp4". Only the ends are trimmed.
    const Case cases[] = {
        {"Game: Boss/Fight **2**.mp4", "Game  Boss Fight   2  .mp4"},
        {"  a:b  ", "a b"},
        {"a\tb\nc\x1f"
         "d",
         "a b c d"},
        {R"(q"u<o>t?e\p|s)", "q u o t e p s"},
        {"\xc2\xa0 caf\xc3\xa9 \xe3\x80\x80", "caf\xc3\xa9"},  // NBSP and U+3000 are trimmed
        {"a\xe3\x80\x80"
         "b",
         "a\xe3\x80\x80"
         "b"},  // inside a name they stay
        {":/**: \t", ""},
        {"", ""},
        {"ok-name_1.mp4", "ok-name_1.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_save_name(c.name), c.cleaned) << c.name;
    }
}

TEST(RecyclePrecheck, RefusesWhatIsNotAnExistingRegularFile) {
    testing::TempDir dir;
    testing::write_file(dir / "clip.mp4", "x");
    std::filesystem::create_directory(dir / "folder");
    std::error_code linked;
    // Passing an error code stops `create_symlink` from throwing where links cannot be made; the
    // link case is then skipped.
    std::filesystem::create_symlink(dir / "clip.mp4", dir / "link.mp4", linked);

    EXPECT_TRUE(recycle_precheck(dir / "clip.mp4"));
    struct Case {
        std::filesystem::path path;
        bool applies = true;
    };
    // Relative paths are refused without touching the file system, even one that would reach the
    // real file through "..".
    const Case refused[] = {
        {os::path_from_utf8("clip.mp4")},
        {os::path_from_utf8("folder/../clip.mp4")},
        {dir / "folder"},
        {dir / "missing.mp4"},
        {dir / "link.mp4", !linked},  // where the system lets a test make links
    };
    for (const Case& c : refused) {
        if (!c.applies) {
            continue;
        }
        const Result<void> checked = recycle_precheck(c.path);
        ASSERT_FALSE(checked) << c.path;
        // The message carries the path back in UTF-8, exactly as it was given and unresolved.
        EXPECT_EQ(checked.error().message, "not a file: " + os::path_to_utf8(c.path));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "clip.mp4")) << "the check moves nothing";
}

// Calls `check_recyclable` directly, so no file system is involved. Every EntryKind other than
// `regular_file` is covered, plus a relative regular file.
TEST(RecyclePrecheck, TheRuleAsATable) {
    const auto file = os::path_from_utf8("whatever");
    EXPECT_TRUE(check_recyclable(file, true, EntryKind::regular_file));
    for (const EntryKind kind :
         {EntryKind::missing, EntryKind::folder, EntryKind::link, EntryKind::other}) {
        EXPECT_FALSE(check_recyclable(file, true, kind));
    }
    EXPECT_FALSE(check_recyclable(file, false, EntryKind::regular_file));
}

// Unreserved characters (letters, digits, "-", ".", "_", "~") and "/" pass through. Everything
// else is escaped one UTF-8 byte at a time in upper-case hex, so é (C3 A9) becomes two escapes and
// "%" itself becomes "%25".
TEST(FileUri, EncodesEverythingButUnreservedCharactersAndSlashes) {
    EXPECT_EQ(file_uri("/home/u/My Clips/100% caf\xc3\xa9 #1.mp4"),
              "file:///home/u/My%20Clips/100%25%20caf%C3%A9%20%231.mp4");
    EXPECT_EQ(percent_encode_path("a-b.c_d~e/F9"), "a-b.c_d~e/F9");
    EXPECT_EQ(percent_encode_path("\r\n?&=+"), "%0D%0A%3F%26%3D%2B");
}

// Three renderings of the same files. In the URI list, each line ends in CRLF, the last one
// included. The GNOME form starts with "copy" and joins with LF, with no trailing LF. The plain
// text keeps the raw paths.
TEST(ClipboardTexts, UriListGnomeFilesAndPlainText) {
    const std::vector<std::filesystem::path> files{
        os::path_from_utf8("/clips/boss fight.mp4"),
        os::path_from_utf8("/clips/100% caf\xc3\xa9.mp4")};
    const ClipboardTexts texts = clipboard_texts(files);
    EXPECT_EQ(texts.uri_list,
              "file:///clips/boss%20fight.mp4\r\nfile:///clips/100%25%20caf%C3%A9.mp4\r\n");
    EXPECT_EQ(texts.gnome_copied,
              "copy\nfile:///clips/boss%20fight.mp4\nfile:///clips/100%25%20caf%C3%A9.mp4");
    EXPECT_EQ(texts.plain, "/clips/boss fight.mp4\n/clips/100% caf\xc3\xa9.mp4");
}

}  // namespace
}  // namespace nurvo::desktop
