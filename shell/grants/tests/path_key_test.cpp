// Path keys by both rule sets, whatever the system running the test.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "shell/grants/path_key.h"

namespace nurvo::grants {
namespace {

struct Case {
    std::string_view page_text;
    bool accepted;
};

TEST(PathKey, WindowsRules) {
    const PathKey offered = PathKey::windows("C:/Clips/a.mp4");
    const Case cases[] = {
        {R"(C:\Clips\a.mp4)", true},       {R"(c:\Clips\a.mp4)", true},
        {R"(C:\Clips\\a.mp4)", true},      {R"(C:\Clips\.\a.mp4)", true},
        {R"(C:\Clips\a.mp4\)", true},      {R"(C:\clips\a.mp4)", false},
        {R"(C:\Clips\x\..\a.mp4)", false}, {R"(\\?\C:\Clips\a.mp4)", false},
        {R"(C:\Clips\a.mp4.)", false},     {R"(C:\Clips\a.mp4:ads)", false},
        {R"(Clips\a.mp4)", false},         {R"(C:Clips\a.mp4)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathKey::windows(c.page_text) == offered, c.accepted) << c.page_text;
    }
    EXPECT_EQ(PathKey::windows("//srv/share/a.mp4"), PathKey::windows(R"(\\srv\share\a.mp4)"));
    EXPECT_NE(PathKey::windows(R"(\\SRV\share\a.mp4)"), PathKey::windows(R"(\\srv\share\a.mp4)"));
}

TEST(PathKey, LinuxRules) {
    const PathKey offered = PathKey::posix("/x/a.mp4");
    const Case cases[] =
        {
            {"/x//a.mp4", true},    {"/x/./a.mp4", true},     {"/x/a.mp4/", true},
            {"/X/a.mp4", false},    {"/x/y/../a.mp4", false}, {"x/a.mp4", false},
            {"/l/a.mp4", false},  // as if /l were a link to /x: keys never resolve links
            {R"(\x\a.mp4)", false},
        };
    for (const Case& c : cases) {
        EXPECT_EQ(PathKey::posix(c.page_text) == offered, c.accepted) << c.page_text;
    }
    // "\" is a name byte: the file "a\b.mp4" in /x is not the file b.mp4 in /x/a.
    EXPECT_NE(PathKey::posix(R"(/x/a\b.mp4)"), PathKey::posix("/x/a/b.mp4"));
    EXPECT_NE(PathKey::posix("/x/a/b.mp4"), PathKey::posix(R"(/x/a\b.mp4)"));
    // Under the Windows rules the two would be one path.
    EXPECT_EQ(PathKey::windows(R"(/x/a\b.mp4)"), PathKey::windows("/x/a/b.mp4"));
}

TEST(PathKey, TextThatIsNotUtf8IsKeyedAsTheTextThePageReceives) {
    const std::string name_bytes = "/x/\xff\xfe.mp4";
    const std::string page_text = "/x/\xEF\xBF\xBD\xEF\xBF\xBD.mp4";
    EXPECT_EQ(PathKey::posix(name_bytes), PathKey::posix(page_text));
    EXPECT_EQ(PathKey::windows(name_bytes), PathKey::windows(page_text));
}

// Keys made equal by doubled separators, "." parts, trailing separators and the drive letter's
// case are equal and hash equal, for random paths.
TEST(PathKey, EqualKeysHashEqual) {
    std::mt19937 random(20261214);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const names[] = {"Clips", "a.mp4", "x y", "é", "..", "a.b", "A"};
    const PathKeyHash hash;
    for (int round = 0; round < 2000; ++round) {
        const bool windows = round % 2 == 0;
        const char separator = windows ? '\\' : '/';
        std::string plain;
        std::string varied;
        if (windows && pick(2) == 0) {
            const char drive = static_cast<char>('C' + pick(3));
            plain += drive;
            varied += static_cast<char>(pick(2) == 0 ? drive : drive + ('a' - 'A'));
            plain += ':';
            varied += ':';
        }
        const int parts = 1 + pick(4);
        for (int i = 0; i < parts; ++i) {
            const char* name = names[pick(7)];
            plain += separator;
            plain += name;
            const char varied_separator = windows && pick(2) == 0 ? '/' : separator;
            varied += varied_separator;
            if (i > 0 && pick(3) == 0) {     // a leading "\\" would start a share's name
                varied += varied_separator;  // doubled
            }
            if (i > 0 && pick(3) == 0) {  // nor may a leading "\\.\" start a device's
                varied += ".";
                varied += separator;  // a "." part
            }
            varied += name;
        }
        if (pick(2) == 0) {
            varied += separator;  // trailing
        }
        const PathKey a = windows ? PathKey::windows(plain) : PathKey::posix(plain);
        const PathKey b = windows ? PathKey::windows(varied) : PathKey::posix(varied);
        ASSERT_EQ(a, b) << plain << " | " << varied;
        ASSERT_EQ(hash(a), hash(b)) << plain << " | " << varied;
    }
}

}  // namespace
}  // namespace nurvo::grants
