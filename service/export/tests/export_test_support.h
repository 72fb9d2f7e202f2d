#pragma once
// Shared by the export control tests: a Daemon over a temporary clips folder whose exports run
// in a chosen worker program (the built recorder, or the scripted fake worker), the fixture
// clips, and a progress recorder.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/os/environment.h"
#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "service/export/export.h"
#include "service/export/worker_program.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::exporter::testing {

namespace fs = std::filesystem;

inline fs::path test_folder() {
    return os::executable_path()->parent_path();
}

// The worker the built recorder starts: nurvo-export beside it where that is built, else the
// recorder's own "export" command.
inline fs::path recorder() {
    return worker_beside(test_folder() / NURVO_RECORDER_FROM_TEST);
}

inline fs::path fake_worker() {
    return test_folder() / NURVO_FAKE_WORKER_FROM_TEST;
}

inline fs::path fixture(std::string_view name) {
    return nurvo::testing::source_dir() / "testdata" / "media" / name;
}

// Sets (or, with none, removes) an environment variable; an empty value stays a value.
inline void set_variable(const char* name, const std::optional<std::string>& value) {
    os::set_environment_variable(name, value);
}

// The progress values an export called, in order.
class ProgressLog {
  public:
    ProgressCallback callback() {
        return [this](float value) {
            const std::lock_guard lock(mutex_);
            values_.push_back(value);
        };
    }
    std::vector<float> values() const {
        const std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<float> values_;
};

struct ExportBench {
    nurvo::testing::TempDir data;
    fs::path clips = data / "Clips";
    // Where the exports record their files outside the clips folder.
    fs::path records = data / outside_records_folder;
    std::shared_ptr<media::testing::FakePlatform> platform = service::testing::fake_platform(data);
    std::shared_ptr<Daemon> daemon;
    int scripts = 0;

    explicit ExportBench(std::optional<fs::path> worker = recorder(),
                         std::shared_ptr<Clock> clock = steady_clock()) {
        fs::create_directories(clips);
        config::Config settings;
        settings.storage.clips_dir = os::path_to_utf8(clips);
        Environment environment(std::move(clock));
        environment.export_worker = std::move(worker);
        daemon = service::testing::make_daemon(platform, settings, {}, environment);
    }

    fs::path add_clip(const std::string& id, std::string_view from = "small.mp4") {
        const fs::path path = clips / os::path_from_utf8(id);
        fs::copy_file(fixture(from), path, fs::copy_options::overwrite_existing);
        return path;
    }

    // The fake worker's script for the workers started from now on.
    void script(const std::string& text) {
        const fs::path file = data / ("worker-script-" + std::to_string(scripts++) + ".txt");
        std::ofstream(file, std::ios::binary) << text;
        set_variable("NURVO_FAKE_WORKER_SCRIPT", os::path_to_utf8(file));
    }

    Result<ExportOutput> run(
        const std::string& job, const ExportRequest& request,
        const ProgressCallback& progress = [](float) {}) {
        return daemon->exports().export_clip(job, request, progress);
    }
};

inline ExportRequest request(std::string id, std::uint64_t start_ms,
                             std::optional<std::uint64_t> end_ms,
                             ExportTarget target = ExportTarget::library,
                             ExportMode mode = ExportMode::full) {
    ExportRequest made;
    made.id = std::move(id);
    made.start_ms = start_ms;
    made.end_ms = end_ms;
    made.mode = mode;
    made.target = target;
    return made;
}

// The names of the regular files under `folder`, with their paths relative to it.
inline std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::string name = os::path_to_utf8(fs::relative(entry.path(), folder));
            std::replace(name.begin(), name.end(), '\\', '/');
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace nurvo::service::exporter::testing
