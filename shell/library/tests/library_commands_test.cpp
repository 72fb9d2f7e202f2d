// The library commands through the page-command handler, on a temporary clips folder with a
// fake platform's shell calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/library/scan.h"
#include "core/os/file.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "service/rooms.h"
#include "service/tests/library_test_support.h"
#include "shell/dispatch/tests/bridge.h"

namespace nurvo::library_commands {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::Answered;
using dispatch::testing::Bridge;
using nurvo::testing::read_file;
using nurvo::testing::write_file;

std::string shown(const Answered& answer) {
    return (answer.ok ? "ok " : "failed ") + answer.json;
}

// A bridge whose Daemon keeps its clips in data/Clips.
struct LibraryBridge : Bridge {
    // The clips folder is made by the constructor before the daemon that uses it.
    fs::path clips = data / "Clips";

    LibraryBridge() {
        fs::create_directories(clips);
        daemon = service::testing::make_daemon(
            platform, service::testing::LibraryBench::settings_with_folder(clips));
        app->manage(std::make_shared<service::Rooms>(service::rooms_of(daemon)));
        register_others();
    }
    // The answer is the stamp as a JSON string: 16 hex digits plus two quotes, 18 characters.
    std::string stamp() { return call("library_stamp").json; }
    std::string list() { return call("library_list").json; }
    // Cuts the 16 digits after the 9-character prefix "stamp":" out of the listing and quotes
    // them, so they compare equal to stamp().
    std::string listed_stamp() {
        const std::string listing = list();
        const std::size_t at = listing.find("\"stamp\":\"");
        return '"' + listing.substr(at + 9, 16) + '"';
    }
};

TEST(LibraryCommands, StampsFollowTheFolderAndTheStore) {
    LibraryBridge bridge;
    // The stamp changes with the folder's files and with each store change (a favourite, a
    // collection deleted). Taking a listing changes nothing.
    write_file(bridge.clips / "a.mp4", "A");
    const std::string first = bridge.stamp();
    EXPECT_EQ(first.size(), 18U) << first;
    EXPECT_EQ(bridge.listed_stamp(), first);
    EXPECT_EQ(bridge.stamp(), first);

    write_file(bridge.clips / "b.mp4", "B");
    const std::string saved = bridge.stamp();
    EXPECT_NE(saved, first);
    // An id that names no clip, such as "../x", does not fail the favourite command.
    EXPECT_EQ(shown(bridge.call("library_favorite", R"({"ids":["a.mp4","../x"],"on":true})")),
              "ok null");
    const std::string favourite = bridge.stamp();
    EXPECT_NE(favourite, saved);
    EXPECT_EQ(bridge.listed_stamp(), favourite);  // listing does not count as a change
    ASSERT_TRUE(bridge.call("library_collection_create", R"({"name":"Best","ids":[]})").ok);
    const std::string created = bridge.stamp();
    EXPECT_EQ(shown(bridge.call("library_collection_delete", R"({"id":"c1"})")), "ok null");
    EXPECT_NE(bridge.stamp(), created);

    // A stamp below 2^60 is written with its leading zeros.
    const library::FolderScan scan = library::scan_folder(bridge.clips);
    // 16 hex digits are below 2^60 exactly when the first is 0, which holds for about one stamp in
    // 16. Each try that misses bumps the store's change count with an empty favourite change and
    // recomputes.
    for (int tries = 0; tries < 1000; ++tries) {
        service::library::ClipLibrary& store = bridge.daemon->library();
        const std::uint64_t value = library::listing_stamp(store.change_count(), scan);
        if (value >= (std::uint64_t{1} << 60)) {
            ASSERT_TRUE(store.set_favorite({}, library::Change::remove));  // one more change
            continue;
        }
        const std::string low = bridge.stamp();
        EXPECT_EQ(low, fmt::format("\"{:016x}\"", value));
        EXPECT_EQ(low.substr(0, 2), "\"0");
        return;
    }
    ADD_FAILURE() << "no stamp below 2^60 in 1000 change counts";
}

TEST(LibraryCommands, TheFolderGuard) {
    LibraryBridge bridge;
    write_file(bridge.clips / "a.mp4", "A");
    // Before any listing the folder in effect is accepted.
    EXPECT_EQ(shown(bridge.call("library_open", R"({"id":"a.mp4"})")), "ok null");
    bridge.list();
    const fs::path other = bridge.data / "Other";
    fs::create_directories(other);
    // Switching the clips folder in the settings after a listing makes every command that touches
    // files refuse. The refusal lasts until a listing of the new folder.
    bridge.daemon->settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = os::path_to_utf8(other); });
    const std::string refused =
        "failed \"the clips folder changed: refresh the Library and try again\"";
    const std::pair<const char*, const char*> guarded[] = {
        {"library_open", R"({"id":"a.mp4"})"},
        {"library_reveal", R"({"id":"a.mp4"})"},
        {"library_copy", R"({"ids":["a.mp4"]})"},
        {"library_rename", R"({"id":"a.mp4","title":"b"})"},
    };
    const auto shell_calls = [&] {
        std::size_t calls = 0;
        for (const char* operation :
             {"open_file", "reveal_in_folder", "copy_file_to_clipboard", "move_to_recycle_bin"}) {
            calls += bridge.platform->calls_of(operation).size();
        }
        return calls;
    };
    const std::size_t calls_before = shell_calls();
    for (const auto& [name, body] : guarded) {
        EXPECT_EQ(shown(bridge.call(name, body)), refused) << name;
    }
    // Delete does not fail as a whole: each id is reported as failed with the refusal text.
    EXPECT_EQ(shown(bridge.call("library_delete", R"({"ids":["a.mp4","b.mp4"]})")),
              R"(ok {"deleted":[],"failed":[["a.mp4","the clips folder changed: refresh the )"
              R"(Library and try again"],["b.mp4","the clips folder changed: refresh the )"
              R"(Library and try again"]]})");
    // No platform shell call was made, and the clip is still there.
    EXPECT_EQ(shell_calls(), calls_before);
    EXPECT_TRUE(fs::exists(bridge.clips / "a.mp4"));
    // The store still takes favourites and collections.
    EXPECT_EQ(shown(bridge.call("library_favorite", R"({"ids":["a.mp4"],"on":true})")), "ok null");
    EXPECT_TRUE(bridge.call("library_collection_create", R"({"name":"x","ids":["a.mp4"]})").ok);
    // Listing the new folder lifts the refusal.
    write_file(other / "c.mp4", "C");
    bridge.list();
    for (const auto& [name, body] : guarded) {
        // Each body is pointed at c.mp4 in the new folder; the rename gets its own body with a new
        // title.
        const std::string answer = shown(bridge.call(
            name, std::string_view(body) == R"({"id":"a.mp4","title":"b"})"
                      ? R"({"id":"c.mp4","title":"d"})"
                      : std::string(body).replace(std::string(body).find("a.mp4"), 5, "c.mp4")));
        EXPECT_EQ(answer.substr(0, 3), "ok ") << name << ": " << answer;
    }
}

TEST(LibraryCommands, ShellCallsAndTheirFailures) {
    LibraryBridge bridge;
    write_file(bridge.clips / "a.mp4", "A");
    write_file(bridge.clips / "b.mp4", "B");
    // An empty copy succeeds without calling the clipboard at all, as the check after the failing
    // copy shows.
    EXPECT_EQ(shown(bridge.call("library_copy", R"({"ids":[]})")), "ok null");
    // One missing id fails the whole copy before the clipboard is called.
    EXPECT_EQ(shown(bridge.call("library_copy", R"({"ids":["a.mp4","gone.mp4","b.mp4"]})")),
              "failed \"clip not found: gone.mp4\"");
    EXPECT_TRUE(bridge.platform->calls_of("copy_file_to_clipboard").empty());
    EXPECT_EQ(shown(bridge.call("library_copy", R"({"ids":["b.mp4","a.mp4"]})")), "ok null");
    const auto copies = bridge.platform->calls_of("copy_file_to_clipboard");
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_NE(copies[0].arguments.find("b.mp4"), std::string::npos);
    // The files go to the clipboard in the order of the ids given, not sorted.
    EXPECT_LT(copies[0].arguments.find("b.mp4"), copies[0].arguments.find("a.mp4"));
    EXPECT_EQ(shown(bridge.call("library_reveal", R"({"id":"../a.mp4"})")),
              "failed \"not a clip: ../a.mp4\"");
    bridge.platform->change_script(
        [](auto& script) { script.desktop_error = "shell call panicked"; });
    EXPECT_EQ(shown(bridge.call("library_open", R"({"id":"a.mp4"})")),
              "failed \"shell call panicked\"");
    // Store commands fail with "collection not found" for an unknown collection id and refuse a
    // blank name.
    EXPECT_EQ(shown(bridge.call("library_collection_rename", R"({"id":"c9","name":"x"})")),
              "failed \"collection not found: c9\"");
    EXPECT_EQ(shown(bridge.call("library_collection_create", R"({"name":"  ","ids":[]})")),
              "failed \"the name can't be empty\"");
}

TEST(LibraryCommands, RenameAndDelete) {
    LibraryBridge bridge;
    bridge.platform->change_script(
        [](auto& script) { script.recycle = [](const fs::path& file) { fs::remove(file); }; });
    write_file(bridge.clips / "a.mp4", "A");
    write_file(bridge.clips / "b.mp4", "B");
    // Returns the id of the renamed clip taken from the answer, or the failure text.
    const auto renamed_id = [&](std::string_view id, std::string_view title) {
        const Answered answer =
            bridge.call("library_rename", fmt::format(R"({{"id":"{}","title":"{}"}})", id, title));
        const std::size_t at = answer.json.find("\"id\":\"");
        return answer.ok ? answer.json.substr(at + 6, answer.json.find('"', at + 6) - at - 6)
                         : "failed " + answer.json;
    };
    // Renaming to the current title keeps the id. A title already taken gets " (2)", leaving b.mp4
    // untouched. A change of case only is allowed.
    EXPECT_EQ(renamed_id("a.mp4", "a"), "a.mp4");
    EXPECT_EQ(renamed_id("a.mp4", "b"), "b (2).mp4");          // onto another clip
    EXPECT_EQ(renamed_id("b (2).mp4", "B (2)"), "B (2).mp4");  // a case change
    EXPECT_EQ(read_file(bridge.clips / "b.mp4"), "B");

    const fs::path store = bridge.clips / "library.json";
    const std::string stored = fs::exists(store) ? read_file(store) : "";
    const auto stored_time = fs::exists(store) ? fs::last_write_time(store) : fs::file_time_type{};
    // An empty delete leaves the store file, if any, with the same text and time.
    EXPECT_EQ(shown(bridge.call("library_delete", R"({"ids":[]})")),
              R"(ok {"deleted":[],"failed":[]})");
    EXPECT_EQ(fs::exists(store) ? read_file(store) : "", stored);
    if (fs::exists(store)) {
        EXPECT_EQ(fs::last_write_time(store), stored_time);
    }
    // The same id twice: the first deletes it and the second finds it gone, so the recycle bin is
    // called once.
    EXPECT_EQ(shown(bridge.call("library_delete", R"({"ids":["b.mp4","b.mp4"]})")),
              R"(ok {"deleted":["b.mp4"],"failed":[["b.mp4","clip not found: b.mp4"]]})");
    EXPECT_EQ(bridge.platform->calls_of("move_to_recycle_bin").size(), 1U);
}

TEST(LibraryCommands, AnswerRecordsKeepTheirKeyOrder) {
    LibraryBridge bridge;
    write_file(bridge.clips / "a.mp4", "A");
    const std::pair<const char*, std::string> answers[] = {
        {"listing.json", bridge.list()},
        {"collection.json",
         bridge.call("library_collection_create", R"({"name":"x","ids":["a.mp4"]})").json},
        {"delete.json", bridge.call("library_delete", R"({"ids":["zz.mp4"]})").json},
    };
    std::vector<std::string> files;
    for (const auto& [name, json] : answers) {
        files.push_back(os::path_to_utf8(bridge.data / name));
        write_file(bridge.data / name, json);
    }
    // Writes three answers to files and has a Python script print their keys in order. Without
    // python3 the test ends here.
    const auto keys = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "shell/library/tests/answer_keys.py", files);
    if (!keys) {
        return;  // no python3 here (the Windows build under Wine)
    }
    EXPECT_EQ(keys->exit_code, 0) << keys->output;
    const std::string expected_starts[] = {
        "$ dir,clips,collections,stamp,scan\n",
        "$ id,name,clips,created,updated\n",
        "$ deleted,failed\n",
    };
    for (const std::string& start : expected_starts) {
        EXPECT_NE(keys->output.find(start), std::string::npos) << start << keys->output;
    }
}

}  // namespace
}  // namespace nurvo::library_commands
