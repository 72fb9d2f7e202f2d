/*
 * Tests the 4096-key bound of RecentPaths: eviction of the oldest key, renewal of a key inserted
 * again, and a size that stays fixed over many inserts.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/grants/recent_paths.h"

namespace nurvo::grants {
namespace {

PathKey key(int n) {
    return PathKey::posix("/clips/" + std::to_string(n) + ".mp4");
}

TEST(RecentPaths, TheKeyBeyondTheLimitEvictsTheOldest) {
    RecentPaths paths;
    // Keys 0 through 4096 are one more than the limit, so only key 0 is evicted.
    for (int i = 0; i <= 4096; ++i) {  // 4097 distinct keys
        paths.insert(key(i));
    }
    EXPECT_EQ(paths.size(), RecentPaths::limit);
    EXPECT_FALSE(paths.contains(key(0)));
    EXPECT_TRUE(paths.contains(key(1)));
    EXPECT_TRUE(paths.contains(key(4096)));
}

TEST(RecentPaths, ARenewedKeySurvivesAndADoubleInsertKeepsOneEntry) {
    RecentPaths paths;
    paths.insert(key(0));
    paths.insert(key(1));
    // Doubled and trailing separators give the key of /clips/0.mp4, so this renews it instead of
    // adding a third entry; key 1 becomes the oldest.
    paths.insert(PathKey::posix("/clips//0.mp4/"));  // the same key renewed
    EXPECT_EQ(paths.size(), 2U);
    for (int i = 2; i <= 4096; ++i) {
        paths.insert(key(i));
    }
    EXPECT_TRUE(paths.contains(key(0)));
    EXPECT_FALSE(paths.contains(key(1)));  // now the oldest
    EXPECT_EQ(paths.size(), RecentPaths::limit);
}

TEST(RecentPaths, ManyInsertsStayBounded) {
    RecentPaths paths;
    for (int i = 0; i < 100'000; ++i) {
        paths.insert(key(i));
    }
    EXPECT_EQ(paths.size(), 4096U);
    EXPECT_TRUE(paths.contains(key(99'999)));
    // After 100000 inserts the kept keys are the last 4096, numbers 95904 to 99999, so 95903 is
    // gone.
    EXPECT_FALSE(paths.contains(key(100'000 - 4097)));
    EXPECT_TRUE(paths.contains(key(100'000 - 4096)));
}

}  // namespace
}  // namespace nurvo::grants
