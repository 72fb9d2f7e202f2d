/*
 * Table-driven tests of the naming functions. They cover sanitize_name's blanking, collapsing,
 * trimming, character and byte cuts and device marking, and clip_file_name's zero-padded stamp
 * with and without a game. unique_path is run against real files, a folder and a dangling link
 * inside a temporary folder that each test creates.
 */
#include "core/naming/naming.h"

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::naming {
namespace {

using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Builds the long inputs that reach the 60-character and 180-byte cuts.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(SanitizeName, CleansBlanksTrimsAndCuts) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each case checks one step of the pipeline. Some inputs use split string literals so that a
    // hex escape such as "\x01" does not swallow the letter after it.
    const Case cases[] = {
        {"  Space:  Odyssey?  ", "Space Odyssey"},
        {"Hollow Peak", "Hollow Peak"},
        {"", ""},
        {"...", ""},
        {" . . ", ""},
        {"<>:\"/\\|?*", ""},
        {"..hidden..", "hidden"},
        {"a\tb\nc\r\nd", "a b c d"},
        {"a\x01"
         "b\x7F"
         "c",
         "a b c"},
        {"a\u0085b\u009Fc", "a b c"},        // C1 controls
        {"a\u00A0\u3000b\u2028c", "a b c"},  // other white space
        {"a\u200Bb", "a\u200Bb"},            // not white space, not a control
        {"Caf\u00E9 \U0001F3AE ok", "Caf\u00E9 \U0001F3AE ok"},
        {"a.b", "a.b"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},  // ill-formed UTF-8 is replaced
        // Cut to 60 characters, then trailing dots and spaces exposed by the cut go.
        {repeat("a", 70), repeat("a", 60)},
        {repeat("a", 59) + " " + repeat("b", 10), repeat("a", 59)},
        {repeat("a", 58) + ". " + repeat("b", 10), repeat("a", 58)},
        {repeat("\u00E9", 70), repeat("\u00E9", 60)},  // characters, not bytes
        {repeat("\u6F22", 70), repeat("\u6F22", 60)},  // 60 x 3 bytes = 180 bytes
        // Also cut at 180 bytes without splitting a character: 45 four-byte emoji.
        {repeat("\U0001F600", 60), repeat("\U0001F600", 45)},
        {repeat("a", 1) + repeat("\U0001F600", 50), repeat("a", 1) + repeat("\U0001F600", 44)},
        // Reserved device names.
        {"aux", "aux_"},
        {"con", "con_"},
        {"AUX ", "AUX_"},
        {"..nul", "nul_"},
        {"nul.txt", "nul_.txt"},
        {"Com1.backup", "Com1_.backup"},
        {"LPT9.a.b", "LPT9_.a.b"},
        {"com0", "com0_"},
        {"LPT\u00B2", "LPT\u00B2_"},
        {"com\u00B9.x", "com\u00B9_.x"},
        {"COM\u2074", "COM\u2074"},  // superscript four is no device
        {"con .txt", "con_ .txt"},   // Windows ignores the spaces before the dot
        {"auxiliary", "auxiliary"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"xcon", "xcon"},
        {"a.con", "a.con"},
    };
    for (const Case& c : cases) {
        // PrintToString prints the failing input with its escapes, which keeps invisible controls
        // and white space readable in the report.
        EXPECT_EQ(sanitize_name(c.input), c.expected) << ::testing::PrintToString(c.input);
    }
}

TEST(SanitizeName, DeviceSuffixMayGrowTheNameTo61Characters) {
    // "con." plus 56 x's is exactly 60 characters, so the cut leaves it whole. Marking the device
    // then adds "_" and gives 61.
    const std::string name = repeat("con.", 1) + repeat("x", 56);
    EXPECT_EQ(sanitize_name(name), "con_." + repeat("x", 56));
}

TEST(ClipFileName, StampAndGame) {
    struct Case {
        LocalTime time;
        std::optional<std::string_view> game;
        std::string_view expected;
    };
    // The seventh LocalTime field never reaches the name: 999 and 0 produce the same form. The
    // case with 987 shows the year padded to four digits.
    const Case cases[] = {
        {{2026, 3, 7, 9, 5, 2, 0}, "Hollow Peak", "Nurvo 2026-03-07 09-05-02 Hollow Peak.mp4"},
        {{2026, 3, 7, 21, 5, 9, 999}, std::nullopt, "Nurvo 2026-03-07 21-05-09.mp4"},
        {{2027, 1, 1, 0, 0, 0, 0}, std::nullopt, "Nurvo 2027-01-01 00-00-00.mp4"},
        {{2025, 12, 31, 23, 59, 59, 0},
         "  Space:  Odyssey?  ",
         "Nurvo 2025-12-31 23-59-59 Space Odyssey.mp4"},
        {{2026, 3, 7, 9, 5, 2, 0}, "", "Nurvo 2026-03-07 09-05-02.mp4"},
        {{2026, 3, 7, 9, 5, 2, 0}, " ... ", "Nurvo 2026-03-07 09-05-02.mp4"},
        {{2026, 3, 7, 9, 5, 2, 0}, "???", "Nurvo 2026-03-07 09-05-02.mp4"},
        {{2026, 3, 7, 9, 5, 2, 0}, "a\tb", "Nurvo 2026-03-07 09-05-02 a b.mp4"},
        {{987, 3, 7, 9, 5, 2, 0}, "x", "Nurvo 0987-03-07 09-05-02 x.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip_file_name(c.time, c.game), c.expected);
    }
}

TEST(UniquePath, TakesTheFirstFreeNumber) {
    // a.mp4 and "a (2).mp4" both exist, so a.mp4 must move on to 3. "folder.mp4" is made a
    // directory, to show that any kind of entry blocks a name.
    TempDir dir;
    write_file(dir / "a.mp4", "");
    write_file(dir / "a (2).mp4", "");
    write_file(dir / "notes", "");
    write_file(dir / "archive.tar.gz", "");
    std::filesystem::create_directory(dir / "folder.mp4");

    struct Case {
        std::string_view name;
        std::string_view expected;
    };
    // Only the first case has to skip a taken number. "free.mp4" comes back unchanged because
    // nothing exists under that name.
    const Case cases[] = {
        {"a.mp4", "a (3).mp4"},
        {"notes", "notes (2)"},
        {"archive.tar.gz", "archive.tar (2).gz"},
        {"free.mp4", "free.mp4"},
        {"folder.mp4", "folder (2).mp4"},  // a folder takes the name as well
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unique_path(dir.path(), c.name), dir / c.expected) << c.name;
    }
}

TEST(UniquePath, Utf8NamesAndLinksThatLeadNowhere) {
    TempDir dir;
    const std::string name = "Caf\u00E9 \U0001F3AE.mp4";
    // The name goes through path_from_utf8 so that the emoji reaches the file system intact on
    // every platform. The expected name checks that " (2)" goes before ".mp4", after the multibyte
    // characters.
    write_file(dir.path() / os::path_from_utf8(name), "");
    EXPECT_EQ(os::path_to_utf8(unique_path(dir.path(), name).filename()),
              "Caf\u00E9 \U0001F3AE (2).mp4");

    // A dangling link still occupies its name: writing through it would land elsewhere.
    std::error_code error;
    std::filesystem::create_symlink(dir / "nowhere", dir / "link.mp4", error);
    // Creating a symbolic link can fail where the user lacks the right to do so. The test is
    // skipped there rather than failed.
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    // "nowhere" was never created, so only a lookup that does not follow links can see link.mp4 as
    // taken.
    EXPECT_EQ(unique_path(dir.path(), "link.mp4"), dir / "link (2).mp4");
}

}  // namespace
}  // namespace nurvo::naming
