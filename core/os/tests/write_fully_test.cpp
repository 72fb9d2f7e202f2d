/*
 * Checks write_fully against a scripted writer that takes a limited number of bytes per call, and
 * can stall or fail on a chosen call. For each case the test compares the result, the bytes the
 * writer took and the number of calls, so both the loop over partial writes and where it stops are
 * pinned down.
 */
#include "core/os/write_fully.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace nurvo::os {
namespace {

// A writer that takes at most `most_per_call` bytes a call; on call `stalls_at` (counting from
// 1, 0 for never) it takes none, on call `fails_at` it fails.
struct FakeWriter {
    std::size_t most_per_call;
    int stalls_at;
    int fails_at;
    std::string taken;
    int calls = 0;

    // The failure check comes first, so a call number given as both fails_at and stalls_at fails.
    Result<std::size_t> write_some(std::span<const char> bytes) {
        ++calls;
        if (calls == fails_at) {
            return fail("disk full");
        }
        if (calls == stalls_at) {
            return std::size_t{0};
        }
        const std::size_t count = std::min(bytes.size(), most_per_call);
        taken.append(bytes.data(), count);
        return count;
    }
};

TEST(WriteFully, ContinuesPartialWritesAndStopsOnFailureOrStall) {
    struct Case {
        const char* what;
        std::string_view bytes;
        std::size_t most_per_call;
        int stalls_at;
        int fails_at;
        const char* error;  // nullptr: all written
        std::string_view taken;
        int calls;
    };
    // With 4 bytes a call, "abcdefghij" takes 4 + 4 + 2, so 3 calls. Failing on call 2 leaves
    // "abcd". Stalling on call 3 leaves "abcdefgh" and ends with an error. The empty case shows
    // that write_fully makes no call at all.
    const Case cases[] = {
        {"nothing to write", "", 4, 0, 0, nullptr, "", 0},
        {"one call takes all", "abc", 4, 0, 0, nullptr, "abc", 1},
        {"partial writes go on", "abcdefghij", 4, 0, 0, nullptr, "abcdefghij", 3},
        {"a byte a call", "abc", 1, 0, 0, nullptr, "abc", 3},
        {"a failure after a part ends it", "abcdefghij", 4, 0, 2, "disk full", "abcd", 2},
        {"no progress is a failure, not a spin", "abcdefghij", 4, 3, 0,
         "failed to write whole buffer", "abcdefgh", 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // taken starts empty and calls starts at 0 from its default, so each case counts from 1.
        FakeWriter writer{test.most_per_call, test.stalls_at, test.fails_at, {}};
        const Result<void> written = write_fully(
            test.bytes, [&writer](std::span<const char> part) { return writer.write_some(part); });
        if (test.error == nullptr) {
            EXPECT_TRUE(written) << written.error().message;
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().message, test.error);
        }
        EXPECT_EQ(writer.taken, test.taken);
        EXPECT_EQ(writer.calls, test.calls);
    }
}

}  // namespace
}  // namespace nurvo::os
