/*
 * Checks check_folder against a fake filesystem and mount table, then against the real system.
 * FakeFacts answers the three questions check_folder asks of a FolderFacts: whether a path exists,
 * where it really leads and what the mount table holds. The case table runs each path through
 * check_folder and compares both the verdict and the exact reason text. The second test uses
 * SystemFolderFacts with a real symlink to /etc made in a temporary folder.
 */
#include "media/linux/folder_check.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/system_folder_facts.h"

namespace nurvo::xdg {
namespace {

using desktop::FolderCheck;
using Verdict = FolderCheck::Verdict;

// One expectation; the reason is empty for every usable verdict.
struct Case {
    std::string path;
    Verdict verdict;
    std::string reason;
};

// Folders that exist (each its own real path unless linked) and a mount table.
class FakeFacts final : public FolderFacts {
  public:
    // Only "/" exists unless a test adds more; any path not in this set is reported missing.
    std::set<std::string> existing{"/"};
    std::map<std::string, std::string> links;
    std::string mounts;

    bool exists(const std::string& path) override { return existing.contains(path); }
    // A path not in links is its own real path; only /home/u/locked fails, so a case can check how
    // a resolution error is carried into the reason.
    Result<std::string> real_path(const std::string& path) override {
        if (path == "/home/u/locked") {
            return fail("Permission denied (os error 13)");
        }
        const auto found = links.find(path);
        return found != links.end() ? found->second : path;
    }
    std::string mountinfo() override { return mounts; }
};

// Builds one /proc/self/mountinfo line: the mount point is the fifth field and the filesystem type
// follows the " - " separator.
std::string mount_line(std::string_view point, std::string_view type) {
    return fmt::format("40 1 0:50 / {} rw,relatime shared:1 - {} src rw\n", point, type);
}

TEST(LinuxCheckFolder, RulesMountsAndRemovableDrives) {
    FakeFacts facts;
    facts.existing.insert({"/home", "/home/u", "/home/u/nfs", "/home/u/smb", "/home/u/ssh",
                           "/home/u/disk", "/home/u/etc-link", "/home/u/locked", "/media",
                           "/media/u", "/media/u/CARD", "/run/media/u", "/mnt/a b"});
    facts.links = {{"/home/u/etc-link", "/etc"}};
    // Mountinfo writes a space in a mount point as \040, so "/mnt/a\\040b" has to match the
    // existing folder "/mnt/a b" for its case to be rejected as network.
    facts.mounts = mount_line("/", "ext4") + mount_line("/home/u/nfs", "nfs4") +
                   mount_line("/home/u/smb", "cifs") + mount_line("/home/u/ssh", "fuse.sshfs") +
                   mount_line("/home/u/disk", "fuseblk") + mount_line("/media/u/CARD", "vfat") +
                   mount_line("/mnt/a\\040b", "nfs");
    // One slash plus 3838 letters is 3839 characters, the longest path the cases accept; one more
    // letter makes 3840, which is rejected.
    const std::string long_path = "/" + std::string(3838, 'a');
    // Missing paths are judged through their deepest existing folder: /home/u/etc-link resolves to
    // /etc and the missing /x is appended, giving /etc/x. System folders match by whole component,
    // so /lib64/x is rejected but /library/x is not. Under /media, a drive folder that does not
    // exist (USB) is unavailable, while an existing one (CARD) is usable.
    const Case cases[] = {
        {"/home/u/Videos/Nurvo", Verdict::usable, ""},  // missing, under the home
        {"/home/u/", Verdict::usable, ""},
        {"/usr/x", Verdict::rejected, "a system folder"},
        {"/proc", Verdict::rejected, "a system folder"},
        {"/", Verdict::rejected, "a system folder"},
        {"//", Verdict::rejected, "a system folder"},
        {"/lib64/x", Verdict::rejected, "a system folder"},
        {"/library/x", Verdict::usable, ""},
        {"Videos", Verdict::rejected, "not a full path"},
        {"~/Videos", Verdict::rejected, "not a full path"},
        {"/a/../b", Verdict::rejected, "'..' in the path"},
        {"/a/./b", Verdict::rejected, "'..' in the path"},
        {"/home/u/a\nb", Verdict::rejected, "control characters"},
        {"", Verdict::rejected, "empty or too long"},
        {long_path, Verdict::usable, ""},
        {long_path + "a", Verdict::rejected, "empty or too long"},
        {"/home/u/etc-link/x", Verdict::rejected, "it leads to /etc/x: a system folder"},
        {"/home/u/locked/x", Verdict::rejected,
         "can't tell where it leads (Permission denied (os error 13))"},
        {"/home/u/nfs/clips", Verdict::rejected, "it leads to a network folder"},
        {"/home/u/smb", Verdict::rejected, "it leads to a network folder"},
        {"/home/u/ssh/x", Verdict::rejected, "it leads to a network folder"},
        {"/mnt/a b/x", Verdict::rejected, "it leads to a network folder"},
        {"/home/u/disk/clips", Verdict::usable, ""},  // fuseblk is a local disk
        {"/home/u/nfsx", Verdict::usable, ""},        // a sibling of a mount is not in it
        {"/media/u/USB/clips", Verdict::unavailable, "its drive isn't connected"},
        {"/run/media/u/USB", Verdict::unavailable, "its drive isn't connected"},
        {"/media/u/CARD/clips", Verdict::usable, ""},
        {"/media/u", Verdict::usable, ""},
    };
    for (const Case& c : cases) {
        const FolderCheck result = check_folder(c.path, facts);
        // The reason is printed on a verdict mismatch so a failing case shows why check_folder
        // decided as it did.
        EXPECT_EQ(result.verdict, c.verdict) << c.path << ": " << result.reason;
        EXPECT_EQ(result.reason, c.reason) << c.path;
    }
}

// Real facts: the temp directory and a missing folder under it must pass, and the link made inside
// it must be judged by its target whatever the temp directory's own path is.
TEST(LinuxCheckFolder, OnThisSystem) {
    testing::TempDir dir;
    SystemFolderFacts facts;
    std::filesystem::create_directory_symlink("/etc", dir / "etc-link");
    const std::string temp = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(check_folder(temp, facts), FolderCheck::usable()) << temp;
    EXPECT_EQ(check_folder((dir / "new" / "clips").string(), facts), FolderCheck::usable());
    EXPECT_EQ(check_folder((dir / "etc-link" / "x").string(), facts),
              FolderCheck::rejected("it leads to /etc/x: a system folder"));
    EXPECT_EQ(check_folder("/usr/share/x", facts), FolderCheck::rejected("a system folder"));
}

}  // namespace
}  // namespace nurvo::xdg
