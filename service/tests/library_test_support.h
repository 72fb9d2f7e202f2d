#pragma once
// Shared by the library action tests: a Daemon over a temporary data folder whose clips folder
// is "Clips" in it, and the files of a folder with their bytes.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::testing {

struct LibraryBench {
    nurvo::testing::TempDir data;
    std::filesystem::path clips = data / "Clips";
    std::shared_ptr<FakePlatform> platform = fake_platform(data);
    std::shared_ptr<Daemon> daemon = make_daemon(platform, settings_with_folder(clips));

    LibraryBench() { std::filesystem::create_directories(clips); }

    static config::Config settings_with_folder(const std::filesystem::path& folder) {
        config::Config settings;
        settings.storage.clips_dir = os::path_to_utf8(folder);
        return settings;
    }

    std::string folder_text() const { return os::path_to_utf8(clips); }
};

// The files of `folder` (not library.json) by name, with their bytes.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = os::path_to_utf8(entry.path().filename());
        if (entry.is_regular_file() && name != "library.json") {
            files[name] = nurvo::testing::read_file(entry.path());
        }
    }
    return files;
}

// Whether this build follows Windows' path rules (its file systems ignore letter case).
inline bool windows_paths() {
    return std::filesystem::path::preferred_separator == '\\';
}

}  // namespace nurvo::service::testing
