/*
 * Tests the clip id rules from three sides. is_clip_id judges a name by its text alone. clip_path
 * joins a valid id to a folder and succeeds only when that reaches an existing regular file,
 * possibly through a symbolic link. clean_name normalises a name the user typed, or refuses it as
 * empty. Each table pairs an input with its expected verdict or output, and clip_path errors are
 * compared by exact message: "not a clip" refuses the id itself, while "clip not found" means a
 * valid id with nothing usable behind it.
 */
#include "core/library/clip_id.h"

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Builds a name of exactly the given byte count: for 255 that is 251 'a' characters plus the four
// bytes of ".mp4". The count must be at least 4.
std::string name_of_bytes(std::size_t bytes) {
    return std::string(bytes - 4, 'a') + ".mp4";
}

TEST(IsClipId, Table) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The 255/256 pair pins the length limit in bytes. The extension matches in any letter case. A
    // leading dot, a colon, a slash or backslash, an embedded NUL, anything after ".mp4" and bytes
    // that are not valid UTF-8 each make the id invalid.
    const Case cases[] = {
        {"a.mp4", true},
        {"clip.MP4", true},
        {"clip.Mp4", true},
        {"Nurvo 2026-03-07 09-05-02 Hollow Peak.mp4", true},
        {"tab\there.mp4", true},  // control characters are allowed
        {"Caf\u00E9 \U0001F3AE.mp4", true},
        {name_of_bytes(255), true},
        {name_of_bytes(256), false},
        {".mp4", false},
        {".hidden.mp4", false},
        {"a:b.mp4", false},
        {"a/b.mp4", false},
        {"a\\b.mp4", false},
        {std::string("a\0b.mp4", 7), false},
        {"clip.mp4.part", false},
        {"clip.mp3", false},
        {"clip.mp4 ", false},
        {"clip.MP4\n", false},
        {"clip", false},
        {"", false},
        {"bad\xFF.mp4", false},  // not text
    };
    for (const Case& c : cases) {
        // PrintToString escapes the id, so control bytes and invalid bytes show readably when a
        // case fails.
        EXPECT_EQ(is_clip_id(c.id), c.valid) << ::testing::PrintToString(c.id);
    }
}

TEST(ClipPath, OnlyExistingRegularFiles) {
    TempDir dir;
    write_file(dir / "a.mp4", "x");
    std::filesystem::create_directory(dir / "folder.mp4");

    // The accepted case comes first, so the refusals below can only come from the id or from what
    // it names.
    auto found = clip_path(dir.path(), "a.mp4");
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, dir / "a.mp4");

    struct Case {
        std::string_view id;
        std::string_view message;
    };
    // A missing file and a directory named like a clip both give "clip not found". Ids that
    // is_clip_id rejects, including one with a parent path, give "not a clip".
    const Case refused[] = {
        {"missing.mp4", "clip not found: missing.mp4"},
        {"folder.mp4", "clip not found: folder.mp4"},
        {"../a.mp4", "not a clip: ../a.mp4"},
        {".a.mp4", "not a clip: .a.mp4"},
        {"a.txt", "not a clip: a.txt"},
    };
    for (const Case& c : refused) {
        auto result = clip_path(dir.path(), c.id);
        ASSERT_FALSE(result.has_value()) << c.id;
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(ClipPath, LinksAreFollowedToRegularFilesOnly) {
    TempDir dir;
    write_file(dir / "target.bin", "x");
    std::filesystem::create_directory(dir / "sub");
    std::error_code error;
    // The error_code overload lets platforms without symbolic link rights skip the test instead of
    // failing it. Once the first link works, the later ones are required to work.
    std::filesystem::create_symlink(dir / "target.bin", dir / "file-link.mp4", error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    std::filesystem::create_directory_symlink(dir / "sub", dir / "folder-link.mp4", error);
    ASSERT_FALSE(error);
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.mp4", error);
    ASSERT_FALSE(error);

    // A link is judged by its target: a file target is accepted, while a directory target or a
    // missing target counts as not found.
    EXPECT_TRUE(clip_path(dir.path(), "file-link.mp4").has_value());
    EXPECT_EQ(clip_path(dir.path(), "folder-link.mp4").error().message,
              "clip not found: folder-link.mp4");
    EXPECT_EQ(clip_path(dir.path(), "dangling.mp4").error().message,
              "clip not found: dangling.mp4");
}

TEST(ClipPath, ReservedDeviceNamesOnWindows) {
    TempDir dir;
    // NUL is a reserved device name on Windows, so there it is reported as not found rather than
    // taken as a clip. "com1 .mp4" checks that a space before the extension does not hide the
    // reserved name.
    const auto result = clip_path(dir.path(), "NUL.mp4");
#ifdef _WIN32
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "clip not found: NUL.mp4");
    EXPECT_FALSE(clip_path(dir.path(), "com1 .mp4").has_value());
#else
    // An ordinary name elsewhere; here it simply does not exist.
    EXPECT_EQ(result.error().message, "clip not found: NUL.mp4");
    // Elsewhere the same name becomes an ordinary clip once the file exists.
    write_file(dir / "NUL.mp4", "x");
    EXPECT_TRUE(clip_path(dir.path(), "NUL.mp4").has_value());
#endif
}

TEST(CleanName, Table) {
    struct Case {
        std::string input;
        std::string expected;  // empty: refused
    };
    // Sixty four-byte emoji. The results below show the cap counts characters, not bytes: all 240
    // bytes survive, but a 61st character is cut.
    std::string emoji60;
    for (int i = 0; i < 60; ++i) {
        emoji60 += "\U0001F600";
    }
    // Runs of white space, U+3000 and U+00A0 included, collapse to one space and the ends are
    // trimmed. Control characters are removed afterwards, so spaces next to a control survive, as
    // in "\x01 a" giving " a". Punctuation and reserved device names pass unchanged.
    const Case cases[] = {
        {"Best moments", "Best moments"},
        {"  Best \t\n moments  ", "Best moments"},
        {"a\u3000\u00A0b", "a b"},
        {"a \x01 b", "a  b"},  // the control goes after the spaces collapsed: two remain
        {"a\x01"
         "b\u0085c\u009Fd",
         "ab cd"},  // U+0085 is white space: it splits
        {"...dots...", "...dots..."},
        {"con", "con"},
        {"a:b?", "a:b?"},
        {std::string(70, 'x'), std::string(60, 'x')},
        {emoji60, emoji60},
        {emoji60 + "z", emoji60},
        {"", ""},
        {"   ", ""},
        {" \x01 \x7F\t\u0090 ", ""},  // leaves only the spaces between the controls
        {"\x01 a", " a"},
    };
    for (const Case& c : cases) {
        const auto cleaned = clean_name(c.input);
        // An empty expected value means the input is refused, and every refusal carries the same
        // message.
        if (c.expected.empty()) {
            ASSERT_FALSE(cleaned.has_value()) << ::testing::PrintToString(c.input);
            EXPECT_EQ(cleaned.error().message, "the name can't be empty");
        } else {
            ASSERT_TRUE(cleaned.has_value()) << ::testing::PrintToString(c.input);
            EXPECT_EQ(*cleaned, c.expected) << ::testing::PrintToString(c.input);
        }
    }
}

}  // namespace
}  // namespace nurvo::library
