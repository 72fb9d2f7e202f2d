// Dropped files: offered in their order before the pages hear of the drop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "shell/app.h"
#include "shell/grants/dropped_paths.h"
#include "shell/grants/grants.h"
#include "shell/testing/queue_loop.h"

namespace nurvo::grants {
namespace {

namespace fs = std::filesystem;

// Two paths are dropped, the second with quotes in its name, so the test checks both the order of
// offering and the JSON escaping of the payload.
TEST(DroppedPaths, OfferedInOrderThenAnnounced) {
    const std::shared_ptr<app::App> app =
        app::App::create(std::make_unique<app::testing::QueueLoop>());
    const auto grants = std::make_shared<Grants>();
    app->manage(grants);
    const std::vector<fs::path> dropped = {os::path_from_utf8("/drop/b.mp4"),
                                           os::path_from_utf8("/drop/a \"x\".mp4")};
    std::vector<std::string> events;
    // The emit callback calls is_offered from inside itself, so the test fails if the event goes
    // out before both paths are offered.
    record_dropped_paths(*app, dropped, [&](std::string_view event, std::string payload) {
        // The pages hear of the drop only once both paths are offered.
        EXPECT_TRUE(grants->is_offered(os::path_to_utf8(dropped[0])));
        EXPECT_TRUE(grants->is_offered(os::path_to_utf8(dropped[1])));
        events.push_back(std::string(event) + " " + payload);
    });
    const std::string b = os::path_to_utf8(dropped[0]);
    const std::string a = os::path_to_utf8(dropped[1]);
    ASSERT_EQ(events.size(), 1U);
    // The whole event must equal the event name, one space, and drop_payload of the same paths.
    EXPECT_EQ(events[0], drop_payload(dropped).insert(0, "host:drag-drop "));
    // The quotes in the name must appear escaped as \" in the payload.
    EXPECT_NE(events[0].find(R"(a \"x\".mp4")"), std::string::npos) << events[0];
    // b.mp4 must come before a's name, keeping the order of the drop.
    EXPECT_LT(events[0].find("b.mp4"), events[0].find("a \\\"x"));
}

// This App manages no Grants, so the call must end the process with the not-registered message.
TEST(DroppedPathsDeathTest, WithoutGrantsTheProcessEnds) {
    const std::shared_ptr<app::App> app =
        app::App::create(std::make_unique<app::testing::QueueLoop>());
    EXPECT_DEATH(record_dropped_paths(*app, {os::path_from_utf8("/drop/a.mp4")},
                                      [](std::string_view, std::string) {}),
                 "state `Nurvo::grants::Grants` is not registered");
}

}  // namespace
}  // namespace nurvo::grants
