// Exports on the real Linux platform: a private X server and private HOME and XDG folders; the
// replaced clip's original goes to the freedesktop trash, a clipboard export is offered to other
// X clients as a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/games/carried_list.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/xvfb_server.h"
#include "service/export/tests/export_test_support.h"

namespace nurvo::service::exporter {
namespace {

namespace fs = std::filesystem;
using nurvo::testing::read_file;

std::string command_output(const std::string& command) {
    // Runs the command in a shell and gathers what it writes to standard output; if the pipe
    // cannot be opened, the result is empty.
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    // Reads whole buffers until fread returns 0, at the end of the output.
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return output;
}

std::string percent_decoded(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            plain += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

TEST(ExportOnLinux, ReplaceTrashesTheOriginalAndTheClipboardOffersTheExport) {
    // A private home, with the freedesktop configuration and data folders under it, so the trash
    // used below is this test's own.
    nurvo::testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // A private X server gives the clipboard export a display; DISPLAY is set to it below.
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);

    const fs::path clips = home / "Clips";
    fs::create_directories(clips);
    fs::copy_file(testing::fixture("small.mp4"), clips / "X.mp4");
    config::Config settings;
    settings.storage.clips_dir = clips.string();
    Environment environment;
    // Uses the real export worker, so the replaced and copied files are real trimmed clips.
    environment.export_worker = testing::recorder();
    nurvo::games::GameDbFile db = nurvo::games::carried_db();
    // The game table is built from the bundled game list alone.
    nurvo::games::GameTable table = nurvo::games::build_table(db, {}, {});
    auto daemon = std::make_shared<Daemon>(DaemonSetup{std::make_shared<media::LinuxPlatform>(),
                                                       {},
                                                       home / "config.toml",
                                                       settings,
                                                       std::move(db),
                                                       std::move(table),
                                                       std::move(environment),
                                                       {}});

    ExportRequest replace;
    replace.id = "X.mp4";
    replace.start_ms = 500;
    replace.end_ms = 1500;
    replace.target = ExportTarget::replace;
    // Replaces X.mp4 with its part from 500 ms to 1500 ms.
    auto replaced = daemon->exports().export_clip("r", replace, [](float) {});
    ASSERT_TRUE(replaced) << replaced.error().message;
    const fs::path trash = home / "data" / "Trash";
    // The original is moved to the trash's files folder unchanged, with its trash info file beside
    // it.
    EXPECT_EQ(read_file(trash / "files" / "X.mp4"), read_file(testing::fixture("small.mp4")));
    EXPECT_TRUE(fs::exists(trash / "info" / "X.mp4.trashinfo"));
    // The trimmed clip now in place is smaller than the trashed original.
    EXPECT_LT(fs::file_size(clips / "X.mp4"), fs::file_size(trash / "files" / "X.mp4"));

    ExportRequest to_clipboard = replace;
    to_clipboard.start_ms = 0;
    to_clipboard.end_ms = 400;
    to_clipboard.target = ExportTarget::clipboard;
    auto copied = daemon->exports().export_clip("c", to_clipboard, [](float) {});
    ASSERT_TRUE(copied) << copied.error().message;
    // A clipboard export is written to an "Exports" folder in the clips folder, named with "
    // (clip)".
    EXPECT_EQ(copied->path, (clips / "Exports" / "X (clip).mp4").string());
    // Asks another X client for the clipboard as a URI list; the timeout keeps a missing owner
    // from hanging the test.
    std::string uris = command_output("timeout 10 xclip -o -selection clipboard -t text/uri-list");
    // Trailing line endings are stripped before comparing.
    while (!uris.empty() && (uris.back() == '\n' || uris.back() == '\r')) {
        uris.pop_back();
    }
    // The clipboard offers the exported file as one file URI.
    EXPECT_EQ(percent_decoded(uris), "file://" + copied->path) << uris;
}

}  // namespace
}  // namespace nurvo::service::exporter
