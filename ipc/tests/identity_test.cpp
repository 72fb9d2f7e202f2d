/*
 * Tests IdentityCell with a lookup that always fails and counts its calls: eight threads read the
 * cell at once, each sees the same failure, and the lookup runs once. The owner check accepts the
 * user's own identifier and one fixed other identifier only, so another user's identifier, a
 * prefix of the user's and a copy in other letter case are all refused.
 */
#include "ipc/identity.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace nurvo::ipc {
namespace {

std::atomic<int> failing_lookups{0};

Result<std::string> failing_lookup() {
    failing_lookups.fetch_add(1);
    return fail("Access is denied (os error 5)");
}

TEST(IdentityCell, KeepsAFailureAndNeverRetries) {
    IdentityCell cell(failing_lookup);
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&] {
            const auto& value = cell.get();
            EXPECT_FALSE(value.has_value());
            EXPECT_EQ(value.error().message, "Access is denied (os error 5)");
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failing_lookups.load(), 1);
}

TEST(OwnerCheck, TrustsTheUserAndTheAdministratorsOnly) {
    const std::string user = "S-1-5-21-1-2-3-1001";
    EXPECT_TRUE(owner_is_trusted(user, user));
    EXPECT_TRUE(owner_is_trusted("S-1-5-32-544", user));
    EXPECT_FALSE(owner_is_trusted("S-1-5-21-1-2-3-1002", user));
    EXPECT_FALSE(owner_is_trusted("S-1-5-21-1-2-3-100", user));
    EXPECT_FALSE(owner_is_trusted("S-1-5-18", user));
    EXPECT_FALSE(owner_is_trusted("s-1-5-21-1-2-3-1001", user));  // byte for byte
}

}  // namespace
}  // namespace nurvo::ipc
