// The commands that hand something to the desktop, with handlers of the test's own: a private
// XDG home whose mimeapps.list names a script for folders and for https links. The script
// writes its argument count and arguments to a report file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/temp_dir.h"
#include "service/tests/daemon_test_support.h"
#include "shell/commands/clips_folder.h"
#include "shell/commands/small.h"

namespace nurvo::commands {
namespace {

namespace fs = std::filesystem;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// GIO reads the XDG folders once per process: one home for every test here.
class Handlers : public ::testing::Environment {
  public:
    void SetUp() override {
        home() = std::make_unique<TempDir>();
        const fs::path data = *home() / "data";
        const fs::path config = *home() / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        fs::create_directories(*home() / "system");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (*home() / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (*home() / "system").c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);
        const fs::path handler = *home() / "handler.sh";
        const std::string out = report().string();
        write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + out +
                                ".part' && printf "
                                "'%s\\n' \"$@\" >> '" +
                                out + ".part' && mv '" + out + ".part' '" + out + "'\n");
        fs::permissions(handler, fs::perms::owner_all);
        write_file(
            data / "applications" / "test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + handler.string() +
                " %u\nMimeType=inode/directory;x-scheme-handler/https;\n");
        write_file(config / "mimeapps.list",
                   "[Default Applications]\ninode/directory=test-handler.desktop\n"
                   "x-scheme-handler/https=test-handler.desktop\n");
    }
    void TearDown() override { home().reset(); }

    static fs::path report() { return *home() / "opened"; }

  private:
    static std::unique_ptr<TempDir>& home() {
        static std::unique_ptr<TempDir> dir;
        return dir;
    }
};

const auto* const handlers = ::testing::AddGlobalTestEnvironment(new Handlers);

// The handler's arguments once it has run; empty when it did not run within 10 s.
std::vector<std::string> handled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Handlers::report()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(Handlers::report());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    fs::remove(Handlers::report());
    return lines;
}

TEST(OpenClipsFolder, AMissingFolderIsCreatedAndHandedToTheFolderHandler) {
    TempDir data;
    const auto platform = service::testing::fake_platform(data);
    const auto daemon = service::testing::make_daemon(platform);
    const fs::path folder = data / "Videos";
    ASSERT_FALSE(fs::exists(folder));
    const Answer opened = open_clips_folder(daemon->library());
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, "null");
    EXPECT_TRUE(fs::is_directory(folder));
    // One argument: GIO hands a local file URI to the handler as its path.
    EXPECT_EQ(handled(), (std::vector<std::string>{"1", folder.string()}));
}

TEST(OpenDiscord, TheLinkGoesToTheHandlerWhole) {
    const std::string link = "https://example.invalid/invite/Ab-9?x=1&y=2";
    const Answer opened = open_link(link);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, "null");
    EXPECT_EQ(handled(), (std::vector<std::string>{"1", link}));
    ASSERT_TRUE(open_discord());
    EXPECT_EQ(handled(), (std::vector<std::string>{"1", std::string(community_url())}));
}

TEST(OpenDiscord, WithoutAHandlerTheFailureNamesTheLink) {
    const Answer opened = open_link("nurvo-unhandled://invite");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message.starts_with("could not open nurvo-unhandled://invite: "))
        << opened.error().message;
    EXPECT_GT(opened.error().message.size(),
              std::string_view("could not open nurvo-unhandled://invite: ").size());
    EXPECT_FALSE(fs::exists(Handlers::report()));
}

}  // namespace
}  // namespace nurvo::commands
