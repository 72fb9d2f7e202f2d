// The pickers and the import through the page-command handler, with the fake platform's
// scripted dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/writer.h"
#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "service/rooms.h"
#include "service/tests/library_test_support.h"
#include "shell/dispatch/tests/bridge.h"

namespace nurvo::library_commands {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::Answered;
using dispatch::testing::Bridge;
using nurvo::testing::write_file;

// Prefixes the answer's JSON with whether the command succeeded.
std::string shown(const Answered& answer) {
    return (answer.ok ? "ok " : "failed ") + answer.json;
}

// Quotes and escapes text as a JSON string.
std::string json_text(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// Builds a JSON array of strings. A size over 1 means something follows the "[", so a comma is
// needed.
std::string texts(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1) {
            out += ',';
        }
        json::write_string(out, item);
    }
    return out + "]";
}

// Replaces the bridge's daemon with one whose clips folder is data/Clips, then registers the rooms
// and a grants object the tests can inspect. Imports come from data/Outside.
struct ImportBridge : Bridge {
    fs::path clips = data / "Clips";
    fs::path outside = data / "Outside";
    std::shared_ptr<grants::Grants> grants = std::make_shared<grants::Grants>();

    ImportBridge() {
        fs::create_directories(clips);
        fs::create_directories(outside);
        daemon = service::testing::make_daemon(
            platform, service::testing::LibraryBench::settings_with_folder(clips));
        app->manage(std::make_shared<service::Rooms>(service::rooms_of(daemon)));
        app->manage(grants);
    }
    // The Result lets a test script a failing dialog as well as a list of paths.
    void dialog_returns(Result<std::vector<fs::path>> paths) {
        platform->change_script([&](auto& script) { script.picked_paths = paths; });
    }
    // Copies the small test MP4 into the outside folder under the given name and returns its path.
    fs::path mp4(const std::string& name) {
        const fs::path file = outside / os::path_from_utf8(name);
        fs::copy_file(nurvo::testing::source_dir() / "testdata/media/small.mp4", file);
        return file;
    }
    Answered import(const std::vector<std::string>& paths) {
        return call("library_import", R"({"paths":)" + texts(paths) + "}");
    }
};

TEST(Pickers, TheFileDialogOffersWhatItReturns) {
    ImportBridge bridge;
    // With no paths scripted the dialog returns none and the answer is an empty array.
    EXPECT_EQ(shown(bridge.call("library_pick_files")), "ok []");
    const fs::path a = bridge.mp4("a.mp4");
    const std::string a_text = os::path_to_utf8(a);
    EXPECT_FALSE(bridge.grants->is_offered(a_text));
    // b.mp4 is never created, yet it is returned all the same: the picker hands back what the
    // dialog gave.
    bridge.dialog_returns(std::vector<fs::path>{a, bridge.outside / "b.mp4"});
    EXPECT_EQ(shown(bridge.call("library_pick_files")),
              "ok " + texts({a_text, os::path_to_utf8(bridge.outside / "b.mp4")}));
    EXPECT_TRUE(bridge.grants->is_offered(a_text));
    const auto dialogs = bridge.platform->calls_of("pick_paths");
    ASSERT_EQ(dialogs.size(), 2U);
    EXPECT_NE(dialogs[0].arguments.find("Import clips into Nurvo"), std::string::npos);
    // A failing dialog fails the command with the dialog's text.
    bridge.dialog_returns(tl::unexpected(Error{"shell call panicked"}));
    EXPECT_EQ(shown(bridge.call("library_pick_files")), "failed \"shell call panicked\"");
}

TEST(Pickers, TheFolderDialogGrantsOnlyAUsableFolder) {
    ImportBridge bridge;
    // With nothing scripted, the folder picker answers null.
    EXPECT_EQ(shown(bridge.call("library_pick_folder")), "ok null");
    const fs::path one = bridge.data / "One";
    const fs::path two = bridge.data / "Two";
    const fs::path network = bridge.data / "Net";
    bridge.platform->change_script([&](auto& script) {
        script.folder_checks[network] =
            desktop::FolderCheck::rejected("it leads to a network folder");
    });
    // Only the first folder counts, and its grant replaces the earlier one instead of adding to
    // it.
    bridge.dialog_returns(std::vector<fs::path>{one, two});  // only the first counts
    EXPECT_EQ(shown(bridge.call("library_pick_folder")), "ok " + json_text(os::path_to_utf8(one)));
    EXPECT_TRUE(bridge.grants->matches_clips_folder(os::path_to_utf8(one)));
    EXPECT_FALSE(bridge.grants->matches_clips_folder(os::path_to_utf8(two)));
    bridge.dialog_returns(std::vector<fs::path>{network});
    // A folder the platform rejects is refused with its reason after the fixed prefix, and the
    // previous grant stays.
    EXPECT_EQ(shown(bridge.call("library_pick_folder")),
              "failed \"This folder can't hold your clips: it leads to a network folder\"");
    EXPECT_TRUE(bridge.grants->matches_clips_folder(os::path_to_utf8(one)));  // unchanged
    bridge.dialog_returns(std::vector<fs::path>{two});
    ASSERT_TRUE(bridge.call("library_pick_folder").ok);
    EXPECT_FALSE(bridge.grants->matches_clips_folder(os::path_to_utf8(one)));
    EXPECT_TRUE(bridge.grants->matches_clips_folder(os::path_to_utf8(two)));
    EXPECT_NE(
        bridge.platform->calls_of("pick_paths")[0].arguments.find("Folder for your Nurvo clips"),
        std::string::npos);
}

TEST(Import, OnlyOfferedPathsAreImportedTheOthersSkippedAfterTheServicesSkips) {
    ImportBridge bridge;
    const fs::path x = bridge.mp4("x.mp4");
    const fs::path offered = bridge.mp4("offered.mp4");
    const fs::path y = bridge.mp4("y.mp4");
    const fs::path text_file = bridge.outside / "notes.txt";
    write_file(text_file, "n");
    // notes.txt is offered but is not an MP4, and x.mp4 and y.mp4 exist but were never offered.
    // Only offered.mp4 passes both checks.
    bridge.grants->offer_paths({text_file, offered});
    const std::string x_text = os::path_to_utf8(x);
    const std::string y_text = os::path_to_utf8(y);
    const std::string notes_text = os::path_to_utf8(text_file);
    nurvo::testing::CapturedLog& log = nurvo::testing::CapturedLog::fresh();
    // The service's own skip comes first, then the unoffered paths in the order asked for. A
    // warning is logged for each unoffered path.
    EXPECT_EQ(shown(bridge.import({x_text, notes_text, os::path_to_utf8(offered), y_text})),
              "ok {\"imported\":[\"offered.mp4\"],\"skipped\":[[" + json_text(notes_text) +
                  ",\"only MP4 files can be imported for now\"],[" + json_text(x_text) +
                  ",\"not offered by the app\"],[" + json_text(y_text) +
                  ",\"not offered by the app\"]]}");
    int warnings = 0;
    for (const auto& record : log.records()) {
        if (record.target == "Nurvo::library") {
            ++warnings;
            EXPECT_EQ(record.level, log::Level::warn);
            EXPECT_EQ(record.message, "library: import of a path the app didn't offer refused");
        }
    }
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(fs::exists(bridge.clips / "offered.mp4"));
    EXPECT_FALSE(fs::exists(bridge.clips / "x.mp4"));
    // The offer is not used up.
    const Answered again = bridge.import({os::path_to_utf8(offered)});
    EXPECT_EQ(again.json.find("not offered"), std::string::npos) << again.json;
    // An empty import answers two empty lists.
    EXPECT_EQ(shown(bridge.import({})), R"(ok {"imported":[],"skipped":[]})");
}

TEST(Import, ANameThatIsNotUtf8MatchesAsTextButNamesNoFile) {
    if (grants::native_rules() != grants::PathRules::posix) {
        GTEST_SKIP() << "Windows paths are always text";
    }
    ImportBridge bridge;
    // On POSIX the file name byte 0xFF is not UTF-8. The page receives it with U+FFFD in its place
    // (bytes EF BF BD).
    const fs::path odd = bridge.outside / "\xff.mp4";
    fs::copy_file(nurvo::testing::source_dir() / "testdata/media/small.mp4", odd);
    bridge.dialog_returns(std::vector<fs::path>{odd});
    const std::string page_text = os::path_to_utf8(bridge.outside) + "/\xEF\xBF\xBD.mp4";
    EXPECT_EQ(shown(bridge.call("library_pick_files")), "ok " + texts({page_text}));
    // The replaced text matches the offer as text, so it is not refused as unoffered. But it names
    // no file, so nothing is imported and the path is skipped.
    const Answered imported = bridge.import({page_text});
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.json.find("not offered"), std::string::npos) << imported.json;
    EXPECT_NE(imported.json.find(R"("imported":[],"skipped":[[)"), std::string::npos)
        << imported.json;
}

}  // namespace
}  // namespace nurvo::library_commands
