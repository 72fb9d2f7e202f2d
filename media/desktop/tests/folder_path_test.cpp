/*
 * Tests the Windows folder rules against a pretend machine. `drive_of` gives each drive letter a
 * drive type. `validate_folder_path` is checked on syntax and drive type alone.
 * `check_windows_folder` is checked through FakeResolver, whose sets decide which folders exist,
 * where each one leads and which ones cannot be resolved. Every case names the exact verdict and
 * reason text expected.
 */
#include "media/desktop/folder_path.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace nurvo::desktop {
namespace {

using Verdict = FolderCheck::Verdict;

DriveType drive_of(std::string_view root) {
    // Only the first character of the root is read, and only "c" is matched in lower case, so a
    // root such as "e:" falls to unknown.
    switch (root.front()) {
        case 'C':
        case 'c':
        case 'D':
            return DriveType::fixed;
        case 'E':
            return DriveType::removable;
        case 'F':
            return DriveType::no_root_dir;  // a card reader without a card
        case 'Z':
            return DriveType::remote;
        case 'R':
            return DriveType::cdrom;
        default:
            return DriveType::unknown;  // an unplugged drive's letter
    }
}

struct Case {
    std::string path;
    Verdict verdict;
    std::string reason;
};

// Verdict and reason are compared separately, so a wrong reason is reported even when the verdict
// matches. The actual reason is printed with a verdict failure to show which rule fired.
void expect_cases(const std::vector<Case>& cases,
                  const std::function<FolderCheck(const std::string&)>& check) {
    for (const Case& c : cases) {
        const FolderCheck result = check(c.path);
        EXPECT_EQ(result.verdict, c.verdict) << c.path << ": " << result.reason;
        EXPECT_EQ(result.reason, c.reason) << c.path;
    }
}

TEST(ValidateFolderPath, SyntaxAndDriveRules) {
    // 240 - 3 leaves room for the "C:\" prefix. "C:\" + long_tail is therefore 240 characters and
    // passes, while one more character (241) is refused as too long.
    const std::string long_tail(240 - 3, 'a');
    // Fixed and removable drives are usable. Unknown and no_root_dir (G, F) are unavailable.
    // Remote and cdrom (Z, R) are rejected. System folders match whole path pieces in any case, so
    // "Windows.old" and "Users\Windows" pass. "." is refused with the same reason as "..".
    expect_cases(
        {
            {"D:\\Clips", Verdict::usable, ""},
            {"C:\\", Verdict::usable, ""},
            {"E:\\Clips", Verdict::usable, ""},
            {"G:\\Clips", Verdict::unavailable, "its drive isn't connected"},
            {"F:\\Clips", Verdict::unavailable, "its drive isn't connected"},
            {"Z:\\clips", Verdict::rejected, "not on this PC's own drives (a network drive?)"},
            {"R:\\clips", Verdict::rejected, "not on this PC's own drives (a network drive?)"},
            {"C:\\Windows\\Clips", Verdict::rejected, "a system folder"},
            {"c:\\program files (x86)\\x", Verdict::rejected, "a system folder"},
            {"C:\\ProgramData", Verdict::rejected, "a system folder"},
            {"C:\\\\Windows", Verdict::rejected, "a system folder"},  // empty pieces dropped
            {"C:\\Windows.old\\x", Verdict::usable, ""},
            {"C:\\Users\\Windows", Verdict::usable, ""},
            {"C:\\a\\..\\b", Verdict::rejected, "'..' in the path"},
            {"C:\\a\\.\\b", Verdict::rejected, "'..' in the path"},
            {"C:/Users/me/Videos", Verdict::usable, ""},
            {"C:/Windows/x", Verdict::rejected, "a system folder"},
            {"\\\\server\\share\\clips", Verdict::rejected,
             "network or device paths are not allowed"},
            {"//server/share", Verdict::rejected, "network or device paths are not allowed"},
            {"C:", Verdict::rejected, "not a full path on a drive letter"},
            {"Clips", Verdict::rejected, "not a full path on a drive letter"},
            {"1:\\Clips", Verdict::rejected, "not a full path on a drive letter"},
            {"C:\\a:b", Verdict::rejected, "':' after the drive"},
            {"", Verdict::rejected, "empty or too long"},
            {"C:\\" + long_tail, Verdict::usable, ""},
            {"C:\\" + long_tail + "a", Verdict::rejected, "empty or too long"},
            {"C:\\a\tb", Verdict::rejected, "control characters"},
            {"C:\\a\xC2\x85", Verdict::rejected, "control characters"},             // U+0085
            {"C:\\\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE", Verdict::usable, ""},  // Cyrillic
        },
        [](const std::string& path) { return validate_folder_path(path, drive_of); });
}

// A file system of existing folders, with final locations for some of them.
class FakeResolver final : public FolderResolver {
  public:
    std::set<std::string> existing;
    std::map<std::string, std::string> final_locations;  // default: "\\?\" + the path
    std::set<std::string> unreadable;

    DriveType drive_type(std::string_view root) override { return drive_of(root); }
    bool exists(std::string_view path) override { return existing.contains(std::string(path)); }
    // An unreadable path fails before any final location is looked up. A path with no entry leads
    // to itself behind "\\?\", a prefix the expected reasons show removed, as in "it leads to
    // C:\Windows\Temp".
    Result<std::string> final_path(std::string_view path) override {
        if (unreadable.contains(std::string(path))) {
            return fail("Access is denied. (os error 5)");
        }
        const auto found = final_locations.find(std::string(path));
        return found != final_locations.end() ? found->second : "\\\\?\\" + std::string(path);
    }
};

TEST(CheckWindowsFolder, FollowsTheNearestExistingFolder) {
    FakeResolver resolver;
    // C:\Junk, C:\Share, D:\Subst and C:\Vol exist but lead elsewhere. Missing folders are judged
    // by their nearest existing ancestor with the missing tail added, so C:\Junk\Clips leads to
    // C:\Windows\Temp\Clips.
    resolver.existing = {
        "C:\\",    "C:\\Users", "C:\\Users\\me", "C:\\Junk",   "C:\\Share",
        "C:\\Vol", "D:\\",      "D:\\Subst",     "C:\\Locked", "C:\\\xCE\xA6\xCF\x89"};
    // D:\Subst uses a lower-case "unc", so the network prefix is expected to match in any case.
    // The Volume entry leads to a volume with no drive letter.
    resolver.final_locations = {
        {"C:\\Junk", "\\\\?\\C:\\Windows\\Temp"},
        {"C:\\Share", "\\\\?\\UNC\\server\\share"},
        {"D:\\Subst", "\\\\?\\unc\\server\\x"},
        {"C:\\Vol", "\\\\?\\Volume{0b1c}\\"},
    };
    resolver.unreadable = {"C:\\Locked"};
    expect_cases(
        {
            {"D:\\Clips", Verdict::usable, ""},  // not there yet
            {"C:\\Users\\me\\Videos\\Nurvo", Verdict::usable, ""},
            {"C:\\Users\\me", Verdict::usable, ""},
            {"C:\\Junk\\Clips", Verdict::rejected,
             "it leads to C:\\Windows\\Temp\\Clips: a system folder"},
            {"C:\\Junk", Verdict::rejected, "it leads to C:\\Windows\\Temp: a system folder"},
            {"C:\\Share\\Clips", Verdict::rejected, "it leads to a network folder"},
            {"D:\\Subst", Verdict::rejected, "it leads to a network folder"},
            {"C:\\Vol\\x", Verdict::rejected, "it leads to a volume without a drive letter"},
            {"C:\\Locked\\x", Verdict::rejected,
             "can't tell where it leads (Access is denied. (os error 5))"},
            {"E:\\Clips", Verdict::unavailable, "its drive isn't connected"},  // no card
            {"C:\\\xCE\xA6\xCF\x89", Verdict::usable, ""},                     // a Greek name
            {"C:\\Windows\\x", Verdict::rejected, "a system folder"},          // syntax first
        },
        [&](const std::string& path) { return check_windows_folder(path, resolver); });
}

}  // namespace
}  // namespace nurvo::desktop
