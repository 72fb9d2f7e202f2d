// The thumbnail store as the pages reach it: "library_save_thumb" through the page-command
// handler, its checks in their order, then the stored file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "service/library/clip_library.h"
#include "service/rooms.h"
#include "shell/dispatch/tests/bridge.h"

namespace nurvo::media_serving {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::Answered;
using dispatch::testing::Bridge;
using dispatch::testing::Slot;

struct ThumbBridge {
    Bridge bridge;
    // Declared after bridge, so bridge.data already exists when this initializer runs.
    fs::path clips = bridge.data / "Clips";

    // Points the daemon's clips setting at the new folder and registers the rooms with the app
    // before any save is sent.
    ThumbBridge() {
        fs::create_directories(clips);
        config::Config settings;
        settings.storage.clips_dir = os::path_to_utf8(clips);
        bridge.daemon = service::testing::make_daemon(bridge.platform, settings);
        bridge.app->manage(std::make_shared<service::Rooms>(service::rooms_of(bridge.daemon)));
    }

    // The json flag sets both the call's content kind and its Content-Type, and a null clip_id
    // leaves the header out. A call that never answers yields a failed Answered with no thread, so
    // the checks fail instead of crashing.
    Answered save(std::optional<std::string> clip_id, std::string_view body, bool json) {
        Slot slot;
        webview::CommandCall call =
            dispatch::testing::make_call("library_save_thumb", body, slot.reply(),
                                         json ? webview::Content::json : webview::Content::raw);
        call.headers.emplace_back("Content-Type",
                                  json ? "application/json" : "application/octet-stream");
        if (clip_id) {
            call.headers.emplace_back("x-clip-id", *clip_id);
        }
        EXPECT_TRUE(dispatch::invoke_handler(bridge.context, call));
        return slot.wait().value_or(Answered{false, "(no answer)", ""});
    }
};

TEST(SaveThumbCommand, ChecksInTheirOrderThenStores) {
    ThumbBridge thumbs;
    nurvo::testing::write_file(thumbs.clips / "a b.mp4", "clip");
    const std::string jpeg("\xFF\xD8\xFF", 3);
    const std::string json = R"({"id":"a b.mp4"})";
    std::string too_large(1'048'577, '\0');
    too_large.replace(0, 3, jpeg);
    const std::string png("\x89PNG\r\n\x1A\n", 8);
    struct Case {
        std::optional<std::string> header;
        std::string body;
        bool json;
        std::string error;
    };
    // The first row has no header and a JSON body, yet it still reports the header, so the header
    // is checked first. A header holding a raw non-UTF-8 byte reads as missing.
    const std::vector<Case> request_faults = {
        {std::nullopt, json, true, "missing x-clip-id"},
        {"a\xE9.mp4", jpeg, false, "missing x-clip-id"},
        {"a%4", jpeg, false, "bad escape"},
        {"a%C3.mp4", jpeg, false, "bad UTF-8"},
        {"a%20b.mp4", json, true, "expected raw JPEG bytes"},
    };
    // A valid request made while the clips setting names a folder other than the one the library
    // was listed from.
    const std::vector<Case> folder_changed = {
        {"a%20b.mp4", jpeg, false, std::string(service::library::folder_changed_text)},
    };
    // Checks on the content and the clip, reached only once the folder matches again. too_large
    // starts with the jpeg bytes but is 1,048,577 bytes long.
    const std::vector<Case> content_faults = {
        {"a%20b.mp4", jpeg.substr(0, 2), false, "not a JPEG thumbnail"},
        {"a%20b.mp4", too_large, false, "not a JPEG thumbnail"},
        {"a%20b.mp4", png, false, "not a JPEG thumbnail"},
        {"..%2Fx.mp4", jpeg, false, "not a clip: ../x.mp4"},
        {"none.mp4", jpeg, false, "clip not found: none.mp4"},
    };
    const auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.header.value_or("(no header)"));
            const Answered answer = thumbs.save(c.header, c.body, c.json);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.json, dispatch::testing::quoted(c.error));
            // Refusals also arrive on a task thread, not on the calling one.
            EXPECT_TRUE(answer.thread.starts_with("nurvo-task-")) << answer.thread;
        }
    };
    check(request_faults);
    (void)thumbs.bridge.daemon->library().list();
    const std::optional<std::string> setting = thumbs.bridge.daemon->settings_in_force().with(
        [&](auto& settings) { return settings.storage.clips_dir; });
    fs::create_directories(thumbs.bridge.data / "Other");
    thumbs.bridge.daemon->settings_in_force().with([&](auto& settings) {
        settings.storage.clips_dir = os::path_to_utf8(thumbs.bridge.data / "Other");
    });
    // With the folder changed, the request faults still win, which fixes their place before the
    // folder check.
    check(request_faults);
    check(folder_changed);
    thumbs.bridge.daemon->settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = setting; });
    // The setting is put back to the value read earlier, so the content checks run against the
    // original folder.
    check(content_faults);
    // No refusal created the thumbs folder.
    EXPECT_FALSE(fs::exists(thumbs.clips / "thumbs"));

    const Answered stored = thumbs.save("a%20b.mp4", jpeg, false);
    ASSERT_TRUE(stored.ok) << stored.json;
    // 18 is the 16-character key plus the two quotes of the JSON string, which the substring
    // strips. The stored file holds exactly the uploaded bytes.
    ASSERT_EQ(stored.json.size(), 18U);
    const std::string key = stored.json.substr(1, 16);
    EXPECT_EQ(nurvo::testing::read_file(thumbs.clips / "thumbs" / (key + ".jpg")), jpeg);
}

}  // namespace
}  // namespace nurvo::media_serving
