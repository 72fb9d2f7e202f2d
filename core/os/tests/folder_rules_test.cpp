/*
 * Table tests for the folder comparison rules, one table per platform style. Each pair is checked
 * in both orders, and equality of the keys must agree with the comparison, so a key can stand for
 * a folder in a lookup. The cases cover separators, trailing and repeated separators, "." and
 * "..", letter case, drive letters and prefixed paths.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "core/os/folder_rules.h"

namespace nurvo::os::folder_rules {
namespace {

struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
};

// Both separators count and repeats, trailing separators and "." are dropped, but ".." stays a
// name and name case matters. Only the drive letter ignores case, and a "\\?\" prefix makes a path
// distinct from the same path without it.
TEST(FolderRules, Windows) {
    const Case cases[] = {
        {R"(C:\Users\me\Videos)", "C:/Users/me/Videos/", true},
        {R"(C:\Users\me\Videos)", R"(C:\Users\me\\Videos\\)", true},
        {R"(C:\Users\.\me\Videos)", R"(C:\Users\me\Videos)", true},
        {R"(C:\Users\me\Videos)", R"(C:\users\me\videos)", false},
        {R"(C:\Users\me\Videos)", R"(c:\Users\me\Videos)", true},  // drive letters have no case
        {R"(C:\Videos)", R"(D:\Videos)", false},
        {R"(C:\Videos)", R"(C:Videos)", false},  // rooted and drive-relative
        {R"(C:\Videos)", R"(\Videos)", false},
        {R"(\\server\share\Clips)", "//server/share/Clips/", true},
        {R"(\\server\share)", R"(\\server\share\)", true},
        {R"(\\server\share\Clips)", R"(\\server\other\Clips)", false},
        {R"(\\?\C:\Clips)", R"(\\?\C:\Clips\)", true},
        {R"(\\?\C:\Clips)", R"(C:\Clips)", false},  // a verbatim path is a prefix of its own
        {R"(\\?\UNC\server\share\Clips)", R"(\\?\UNC\server\share\Clips)", true},
        {R"(\\?\UNC\server\share\Clips)", R"(\\server\share\Clips)", false},
        {R"(\\.\pipe\x)", R"(\\.\pipe\x\)", true},
        {R"(Clips\a)", R"(.\Clips\a)", false},  // a leading "." of a relative path stays
        {R"(.\Clips\a)", "./Clips/./a/", true},
        {R"(C:\Clips\..\Clips)", R"(C:\Clips)", false},  // ".." is a name here
        {"", "", true},
    };
    // All three checks share one expectation, so the two argument orders and the keys must agree.
    for (const Case& c : cases) {
        EXPECT_EQ(same_folder_windows(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(same_folder_windows(c.b, c.a), c.same) << c.b << " | " << c.a;
        EXPECT_EQ(windows_key(c.a) == windows_key(c.b), c.same) << c.a << " | " << c.b;
    }
}

// Only "/" separates, so "\" is part of a name. Repeated slashes and "." collapse, case is kept,
// ".." is not resolved, and a relative path never equals an absolute one.
TEST(FolderRules, Posix) {
    const Case cases[] = {
        {"/home/me/Videos", "/home/me/Videos/", true},
        {"/home/me/Videos", "//home///me/./Videos//", true},
        {"/home/me/Videos", "/home/me/videos", false},
        {"/home/me/Videos", "home/me/Videos", false},
        {R"(/home/me\Videos)", "/home/me/Videos", false},  // "\" belongs to the name
        {R"(/home/me/Videos\)", "/home/me/Videos", false},
        {"./Clips", "./Clips/.", true},
        {"Clips", "./Clips", false},
        {"/a/../a", "/a", false},
        {"/", "//", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_folder_posix(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(same_folder_posix(c.b, c.a), c.same) << c.b << " | " << c.a;
        EXPECT_EQ(posix_key(c.a) == posix_key(c.b), c.same) << c.a << " | " << c.b;
    }
}

}  // namespace
}  // namespace nurvo::os::folder_rules
