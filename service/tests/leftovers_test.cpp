// What a killed run left in the clips folder: which part files are whose, what the next start
// removes, keeps and logs, and what daemon::start hands the shell for the abnormal-exit report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/leftovers.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using leftovers::PartKind;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

TEST(Leftovers, WhosePartFileANameIs) {
    struct Case {
        std::string name;
        PartKind kind;
    };
    const Case cases[] = {
        {"Nurvo 2026-01-02 03-04-05.mp4.part", PartKind::clip},
        {"Nurvo 2026-01-02 03-04-05 Counter-Strike 2 (2).mp4.part", PartKind::clip},
        {"Nurvo Session 2026-01-02 03-04-05.mp4.part", PartKind::session},
        {"Nurvo Session 2026-01-02 03-04-05 Game (part 2).mp4.part", PartKind::session},
        {"Nurvo 2026-01-02 03-04-05.mp4", PartKind::none},      // a finished clip
        {"video.mp4.part", PartKind::none},                     // a browser's download
        {"Nurvo holiday.mp4.part", PartKind::none},             // no stamp
        {"Nurvo 2026-1-02 03-04-05.mp4.part", PartKind::none},  // not the stamp's shape
        {"Nurvo Session holiday.mp4.part", PartKind::none},
        {"nurvo 2026-01-02 03-04-05.mp4.part", PartKind::none},
        {"Nurvo 2026-01-02 03-04-05.mkv.part", PartKind::none},
        // What exports reserve their outputs with, of any clip's name.
        {"Nurvo Session 2026-01-02 03-04-05 (trim).mp4.part", PartKind::export_output},
        {"Nurvo 2026-01-02 03-04-05 (trim 2).mp4.part", PartKind::export_output},
        {"big (trim).mp4.part", PartKind::export_output},
        {"big (clip 12).mp4.part", PartKind::export_output},
        {"big (Discord).mp4.part", PartKind::export_output},
        {"big.trim.part", PartKind::export_output},
        {"(trim).mp4.part", PartKind::none},
        {"big (trim 0).mp4.part", PartKind::none},
        {"big (trim x).mp4.part", PartKind::none},
        {"big (part 2).mp4.part", PartKind::none},
        {".trim.part", PartKind::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leftovers::part_kind(c.name), c.kind) << c.name;
    }
}

TEST(Leftovers, ClipPartsAreRemovedSessionPartsKeptAndNamed) {
    TempDir clips;
    const std::vector<std::string> kept = {"Nurvo Session 2026-01-02 03-04-05.mp4.part",
                                           "Nurvo 2026-01-02 03-04-05.mp4", "video.mp4.part"};
    const std::vector<std::string> removed = {"Nurvo 2026-01-02 03-04-06 Game.mp4.part",
                                              "Nurvo 2026-01-02 03-04-07.mp4.part"};
    for (const auto& name : kept) {
        write_file(clips / name, "data");
    }
    for (const auto& name : removed) {
        write_file(clips / name, "data");
    }
    // A folder is nobody's part file.
    std::filesystem::create_directory(clips / "Nurvo 2026-01-02 03-04-08.mp4.part");

    CapturedLog& log = CapturedLog::fresh();
    const leftovers::Leftovers found = leftovers::find(clips.path());
    EXPECT_EQ(found.session_parts, std::vector<std::filesystem::path>{clips / kept[0]});
    leftovers::tidy(found);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(clips.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    expected.push_back("Nurvo 2026-01-02 03-04-08.mp4.part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(testing::service_lines(log),
              (std::vector<std::string>{
                  "davive::clips WARN an unfinished full-session recording was left: " +
                      os::path_to_utf8(clips / kept[0]),
                  "davive::clips INFO removed an unfinished clip file of an earlier run: " +
                      os::path_to_utf8(clips / removed[0]),
                  "davive::clips INFO removed an unfinished clip file of an earlier run: " +
                      os::path_to_utf8(clips / removed[1])}));
    EXPECT_TRUE(leftovers::find(clips / "missing").session_parts.empty());
}

TEST(Leftovers, ExportFilesGoButARunningWorkersTemporaryStays) {
    TempDir clips;
    std::filesystem::create_directories(clips / "Exports");
    const std::vector<std::string> removed = {"big (trim).mp4.part",
                                              "big (trim).mp4.part.4242.partial",
                                              "X.trim.part",
                                              "X.trim.part.4242-2.partial",
                                              "Exports/big (clip).mp4.part",
                                              "Exports/big (clip).mp4.part.4343.partial"};
    const std::vector<std::string> kept = {
        "Exports/big (Discord).mp4.part.7.partial",  // its worker runs
        "Nurvo Session 2026-01-02 03-04-05.mp4.part", "notes.partial", "big (trim).mp4"};
    for (const auto& name : removed) {
        write_file(clips / name, "data");
    }
    for (const auto& name : kept) {
        write_file(clips / name, "data");
    }
    CapturedLog& log = CapturedLog::fresh();
    leftovers::tidy(leftovers::find(clips.path()),
                    [](std::uint32_t process) { return process == 7; });
    for (const auto& name : removed) {
        EXPECT_FALSE(std::filesystem::exists(clips / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(clips / name)) << name;
    }
    // The folder's own separator throughout, as the listing of the folder gives it.
    auto path = [&](const char* name) {
        return os::path_to_utf8(std::filesystem::path(clips / name).make_preferred());
    };
    EXPECT_EQ(testing::service_lines(log),
              (std::vector<std::string>{
                  "davive::clips WARN an unfinished full-session recording was left: " +
                      path("Nurvo Session 2026-01-02 03-04-05.mp4.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("Exports/big (clip).mp4.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("X.trim.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("big (trim).mp4.part"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("Exports/big (clip).mp4.part.4343.partial"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("X.trim.part.4242-2.partial"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("big (trim).mp4.part.4242.partial")}));
}

TEST(Leftovers, TheServiceStartTidiesTheClipsFolderInEffectAndHandsOnTheSessionParts) {
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    const std::filesystem::path clips = data / "Videos";  // the default folder
    std::filesystem::create_directories(clips);
    write_file(clips / "Nurvo Session 2026-01-02 03-04-05.mp4.part", "data");
    write_file(clips / "Nurvo 2026-01-02 03-04-06.mp4.part", "data");
    auto handle = daemon::start(testing::fake_platform(data), {}, ipc::testing::unique_pipe_name(),
                                ipc::testing::example_handler());
    ASSERT_TRUE(handle) << handle.error().message;
    EXPECT_EQ(
        handle->left_session_parts(),
        std::vector<std::filesystem::path>{clips / "Nurvo Session 2026-01-02 03-04-05.mp4.part"});
    EXPECT_FALSE(std::filesystem::exists(clips / "Nurvo 2026-01-02 03-04-06.mp4.part"));
    handle->shutdown();
}

}  // namespace
}  // namespace nurvo::service
