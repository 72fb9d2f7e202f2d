// Opening a folder on Linux: a missing folder is created, then the handler that the user's
// mimeapps.list names for folders is started with exactly one file URI, and not waited for;
// names that a command line could misread (a comma, a leading "-") arrive whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/testing/temp_dir.h"
#include "shell/system/open_folder.h"

namespace nurvo::system {
namespace {

namespace fs = std::filesystem;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// GIO reads the XDG folders once per process, so one home serves every name.
TEST(OpenFolder, AMissingFolderIsCreatedAndGivenToTheFolderHandler) {
    TempDir home;
    const fs::path data = home / "data";
    const fs::path config = home / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    fs::create_directories(home / "system");
    // Only this home's files decide: no system handler, no virtual file system over D-Bus.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home / "system").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);

    // The handler writes its process id, its argument count and arguments to a file, renamed
    // into place whole.
    const fs::path report = home / "opened";
    const fs::path handler = home / "handler.sh";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$$\" \"$#\" > '" + report.string() +
                            ".part' && printf '%s\\n' \"$@\" >> '" + report.string() +
                            ".part' && mv '" + report.string() + ".part' '" + report.string() +
                            "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write_file(data / "applications" / "folder-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Folder handler\nExec=" + handler.string() +
                   " %U\nMimeType=inode/directory;\n");
    write_file(config / "mimeapps.list",
               "[Default Applications]\ninode/directory=folder-handler.desktop\n");

    for (const char* name : {"Nurvo clips", "clips,2024", "-rf clips", "caf\u00e9"}) {
        fs::remove(report);
        const fs::path folder = home / (std::string("Videos of ") + name) / name;
        ASSERT_FALSE(fs::exists(folder.parent_path()));
        const auto opened = open_folder(folder);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(fs::is_directory(folder));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(report)) << "the folder handler was not started";
        std::ifstream in(report);
        std::string pid;
        std::string count;
        std::string argument;
        std::getline(in, pid);
        std::getline(in, count);
        std::getline(in, argument);
        // One argument, the whole folder (GIO hands a local file URI to the handler as its path).
        EXPECT_EQ(count, "1") << name;
        EXPECT_EQ(argument, folder.string());
        EXPECT_GT(std::stol(pid), 0);
    }
}

}  // namespace
}  // namespace nurvo::system
