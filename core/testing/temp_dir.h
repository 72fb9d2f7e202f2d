#pragma once
// Test support: a fresh folder under the system's temporary folder, removed with its contents.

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

// A folder of the source tree, for fixtures.
std::filesystem::path source_dir();

}  // namespace nurvo::testing
