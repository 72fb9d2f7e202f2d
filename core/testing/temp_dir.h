#pragma once
// Test support: a fresh folder under the system's temporary folder, removed with its contents.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace nurvo::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Sets a file's last-write time to `offset` after one fixed moment, the same for the whole test
// run: a whole second about a day before it started, since Windows keeps only whole seconds of
// a time set this way. Equal offsets give equal times, however long the writing takes.
void set_modified(const std::filesystem::path& path, std::chrono::seconds offset);

// A folder of the source tree, for fixtures.
std::filesystem::path source_dir();

}  // namespace nurvo::testing
