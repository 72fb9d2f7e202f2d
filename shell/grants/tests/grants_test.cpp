// The three parts of Grants and the checks of an exported path, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "shell/grants/grants.h"

namespace nurvo::grants {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) {
    return os::path_to_utf8(path);
}

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

TEST(Grants, CheckExported) {
    const testing::TempDir dir;
    const fs::path clip = dir.path() / "clip.mp4";
    touch(clip);
    Grants grants;
    // Never exported, though a real MP4 file.
    EXPECT_EQ(grants.check_exported(text(clip)).error().message,
              "not a file Nurvo exported: " + text(clip));

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;  // none: nothing there
        std::string expected;                       // empty: accepted
    };
    const fs::path target = dir.path() / "target.mp4";
    touch(target);
    // Each case records its path as exported before making it, so every failure after the first
    // check comes from the disk or extension checks, never from a missing record.
    const Case cases[] = {
        {"kept.mp4", touch, ""},
        {"X.MP4", touch, ""},
        {"deleted.mp4", nullptr, "not found: "},
        {"folder.mp4", [](const fs::path& p) { fs::create_directory(p); }, "not found: "},
        {"link.mp4",
         [&](const fs::path& p) {
             std::error_code error;  // links may need rights the test lacks on Windows
             // If the link cannot be made, nothing is at p, and "not found" is expected either
             // way.
             fs::create_symlink(target, p, error);
         },
         "not found: "},
        {".mp4", touch, "not an MP4: "},
        {"a.mp4.txt", touch, "not an MP4: "},
        {"a.mp", touch, "not an MP4: "},
        {"mp4", touch, "not an MP4: "},
    };
    // "X.MP4" passes because the letters are compared in any case. ".mp4" fails because its only
    // dot leads the name, and "mp4" fails because it has no dot at all.
    for (const Case& c : cases) {
        const fs::path path = dir.path() / c.name;
        grants.record_exported(text(path));
        if (c.make) {
            c.make(path);
        }
        const Result<fs::path> checked = grants.check_exported(text(path));
        if (c.expected.empty()) {
            ASSERT_TRUE(checked) << c.name << ": " << checked.error().message;
            EXPECT_EQ(*checked, path);
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().message, c.expected + text(path));
        }
    }
    // The answer is the page's path, not the key.
    const std::string doubled = text(dir.path()) + "//kept.mp4";
    // The doubled separator gives the same key as kept.mp4, so the check passes, and the path
    // returned keeps the text as given.
    EXPECT_EQ(grants.check_exported(doubled).value(), os::path_from_utf8(doubled));
}

// Lookups do not consume offers, and "." parts still match. Keys never resolve links, so
// link/c.mp4 is not the offered real/c.mp4.
TEST(Grants, OffersAndTheClipsFolder) {
    const testing::TempDir dir;
    Grants grants;
    const fs::path a = dir.path() / "a.mp4";
    EXPECT_FALSE(grants.is_offered(text(a)));
    grants.offer_paths({a, dir.path() / "b.mp4"});
    EXPECT_TRUE(grants.is_offered(text(dir.path()) + "/./a.mp4"));
    EXPECT_TRUE(grants.is_offered(text(a)));  // not consumed
    fs::create_directory(dir.path() / "real");
    std::error_code error;
    // The link is made only where the system allows it; the check below holds either way, since
    // keys never look at the disk.
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link", error);
    grants.offer_paths({dir.path() / "real" / "c.mp4"});
    EXPECT_FALSE(grants.is_offered(text(dir.path() / "link" / "c.mp4")));

    EXPECT_FALSE(grants.matches_clips_folder(text(dir.path())));
    grants.grant_clips_folder(dir.path() / "one");
    // A trailing separator still matches the granted folder.
    EXPECT_TRUE(grants.matches_clips_folder(text(dir.path() / "one") + "/"));
    grants.grant_clips_folder(dir.path() / "two");
    // Granting "two" replaced "one", so the first folder no longer matches.
    EXPECT_FALSE(grants.matches_clips_folder(text(dir.path() / "one")));
    EXPECT_TRUE(grants.matches_clips_folder(text(dir.path() / "two")));
}

}  // namespace
}  // namespace nurvo::grants
