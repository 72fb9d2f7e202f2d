/*
 * Test helpers for files. TempDir makes a uniquely named folder under the system's temporary
 * folder and deletes the folder and its contents when destroyed. read_file and write_file move
 * whole files as raw bytes. set_modified sets a file's last-write time to a base plus an offset,
 * and the base is computed once per process.
 */
#include "core/testing/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nurvo::testing {

TempDir::TempDir() {
    // The counter is shared by every TempDir in the process, and the clock stamp separates runs.
    // create_directory returns false when the name is taken, and after 100 taken names the
    // constructor throws.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("nurvo-test-" + std::to_string(stamp) + "-" +
                                 std::to_string(counter.fetch_add(1)));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

namespace {

// One pass over the tree. std::filesystem::remove_all can spin forever on Windows (Wine) when a
// file is still open with delete sharing: the file stays listed while its deletion is pending.
void remove_tree(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        // A symlink to a folder is removed as a link and not followed, so nothing outside the tree
        // is deleted.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            remove_tree(entry.path());
        } else {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
    std::filesystem::remove(folder, ignored);
}

}  // namespace

TempDir::~TempDir() {
    remove_tree(path_);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_modified(const std::filesystem::path& path, std::chrono::seconds offset) {
    static const std::filesystem::file_time_type base = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    std::filesystem::last_write_time(path, base + offset);
}

std::filesystem::path source_dir() {
    return std::filesystem::path(NURVO_SOURCE_DIR);
}

}  // namespace nurvo::testing
