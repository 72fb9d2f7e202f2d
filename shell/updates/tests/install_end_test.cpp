// The end of an install once the service has stopped: the application always ends, and a
// failure leaves no marker that would make the next start claim an update happened.
#include "shell/updates/installer.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/updates/logic.h"

namespace nurvo::updates {
namespace {

// Runs one success and one failure through the end of an install and compares the exit code, the
// marker and the error log for each.
TEST(EndAfterServiceStopped, AFailureEndsWithCodeOneLogsItAndDeletesTheMarkerASuccessEndsWithZero) {
    struct Case {
        Result<void> placed;
        int code;
        bool marker_kept;
        std::size_t errors;
    };
    // Success exits with 0 and keeps the marker. The failure exits with 1, deletes the marker, and
    // logs exactly one error that quotes the failure's message.
    const std::vector<Case> cases{{Result<void>{}, 0, true, 0},
                                  {fail("cannot replace /x: Permission denied"), 1, false, 1}};
    for (const Case& c : cases) {
        testing::TempDir data;
        // The marker is written before each case so the test can see whether the end removes it.
        const std::filesystem::path marker = data.path() / relaunch_marker;
        std::ofstream(marker) << "1.2.0";
        // A fresh captured log, so records from the previous case are not counted.
        auto& log = testing::CapturedLog::fresh();
        std::vector<int> exits;
        end_after_service_stopped(
            c.placed,
            InstallPlace{data.path(), std::nullopt, [&exits](int code) { exits.push_back(code); }});
        EXPECT_EQ(exits, std::vector<int>{c.code});
        EXPECT_EQ(std::filesystem::exists(marker), c.marker_kept);
        std::vector<std::string> errors;
        for (const auto& record : log.records()) {
            // Only error-level records count toward the expected number of errors.
            if (record.level == log::Level::error) {
                errors.push_back(record.message);
            }
        }
        ASSERT_EQ(errors.size(), c.errors);
        if (c.errors == 1) {
            EXPECT_EQ(errors[0],
                      "updates: install failed after the service stopped: cannot "
                      "replace /x: Permission denied");
        }
    }
}

}  // namespace
}  // namespace nurvo::updates
