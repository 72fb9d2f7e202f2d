// Copy, reveal and drag of exported files through the page-command handler: nothing reaches
// the platform for a path no export wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "shell/dispatch/tests/bridge.h"
#include "shell/library/exported_paths.h"

namespace nurvo::library_commands {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::Answered;
using dispatch::testing::Bridge;
using nurvo::testing::write_file;

// Prefixes the answer's JSON with whether the command succeeded, so one string comparison checks
// both.
std::string shown(const Answered& answer) {
    return (answer.ok ? "ok " : "failed ") + answer.json;
}

// Builds the expected failure: the text as a JSON string after "failed ".
std::string failed(const std::string& text) {
    std::string out = "failed ";
    json::write_string(out, text);
    return out;
}

// Builds the request body {"path":...} with the path as UTF-8 JSON text.
std::string body(const fs::path& path) {
    std::string out = R"({"path":)";
    json::write_string(out, os::path_to_utf8(path));
    return out + "}";
}

// Being a real MP4 in the clips folder is not enough: only a path recorded as exported reaches the
// platform. Each refusal is checked before any platform call.
TEST(ExportedPaths, OnlyFilesAnExportWroteReachThePlatform) {
    Bridge bridge;
    bridge.register_core();
    auto grants = std::make_shared<grants::Grants>();
    bridge.app->manage(grants);
    // A real MP4 name inside the clips folder, never exported.
    const fs::path clip = bridge.daemon->clips_dir() / "a.mp4";
    fs::create_directories(clip.parent_path());
    write_file(clip, "A");
    for (const char* name : {"library_copy_path", "library_reveal_path", "library_drag_path"}) {
        EXPECT_EQ(shown(bridge.call(name, body(clip))),
                  failed("not a file Nurvo exported: " + os::path_to_utf8(clip)))
            << name;
    }
    EXPECT_TRUE(bridge.platform->calls_of("copy_file_to_clipboard").empty());
    EXPECT_TRUE(bridge.platform->calls_of("reveal_in_folder").empty());
    EXPECT_TRUE(bridge.platform->calls_of("drag_file").empty());

    const fs::path exported = bridge.data / "Exports" / "cut.mp4";
    fs::create_directories(exported.parent_path());
    write_file(exported, "E");
    // The grant is recorded directly, without running an export.
    grants->record_exported(os::path_to_utf8(exported));
    EXPECT_EQ(shown(bridge.call("library_copy_path", body(exported))), "ok null");
    EXPECT_EQ(shown(bridge.call("library_reveal_path", body(exported))), "ok null");
    ASSERT_EQ(bridge.platform->calls_of("copy_file_to_clipboard").size(), 1U);
    EXPECT_NE(bridge.platform->calls_of("copy_file_to_clipboard")[0].arguments.find("cut.mp4"),
              std::string::npos);
    ASSERT_EQ(bridge.platform->calls_of("reveal_in_folder").size(), 1U);
    // The drag is posted to the loop (not running here) and answered at once.
    EXPECT_EQ(shown(bridge.call("library_drag_path", body(exported))), "ok null");
    EXPECT_TRUE(bridge.platform->calls_of("drag_file").empty());

    bridge.platform->change_script(
        [](auto& script) { script.desktop_error = "shell call panicked"; });
    // A platform failure reaches the page as the failure text itself.
    EXPECT_EQ(shown(bridge.call("library_copy_path", body(exported))),
              "failed \"shell call panicked\"");
    fs::remove(exported);
    // The grant outlives the file, but a removed file is still refused, as not found.
    EXPECT_EQ(shown(bridge.call("library_reveal_path", body(exported))),
              failed("not found: " + os::path_to_utf8(exported)));
}

TEST(ExportedPaths, AFailedDragIsLoggedOnly) {
    auto platform = std::make_shared<media::testing::FakePlatform>();
    platform->change_script([](auto& script) { script.desktop_error = "no drag here"; });
    nurvo::testing::CapturedLog& log = nurvo::testing::CapturedLog::fresh();
    // drag_out reports its failure only through the log: one warning under Nurvo::library naming
    // the path and the platform's error.
    drag_out(*platform, std::nullopt, os::path_from_utf8("/x/cut.mp4"));
    ASSERT_EQ(log.records().size(), 1U);
    EXPECT_EQ(log.records()[0].target, "Nurvo::library");
    EXPECT_EQ(log.records()[0].level, log::Level::warn);
    EXPECT_EQ(
        log.records()[0].message,
        "drag of " + os::path_to_utf8(os::path_from_utf8("/x/cut.mp4")) + " failed: no drag here");
}

}  // namespace
}  // namespace nurvo::library_commands
