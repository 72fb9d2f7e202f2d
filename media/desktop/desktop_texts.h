#pragma once
// The texts of the desktop operations that both platforms share, and each platform's own.
// Paths appear in their display form.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nurvo::desktop::texts {

std::string not_a_file(const std::filesystem::path& path);
std::string still_there(const std::filesystem::path& path);
std::string not_found(const std::filesystem::path& path);
// What this system's desktop calls the place deleted files go, for log lines: "Recycle Bin" on
// Windows, "trash" on the Linux stand-in.
std::string_view recycle_bin_name() noexcept;

// Windows.
std::string cannot_recycle(const std::filesystem::path& path, std::uint32_t code);
inline constexpr std::string_view deleting_cancelled = "deleting was cancelled";
std::string windows_could_not_open(const std::filesystem::path& path, std::int64_t code);

// The Linux stand-in.
std::string cannot_trash(const std::filesystem::path& path, std::string_view why);
std::string xdg_open_failed(const std::filesystem::path& path, int status);
std::string could_not_show(const std::filesystem::path& path, std::string_view why);
std::string clipboard_failed(std::string_view why);
inline constexpr std::string_view needs_application_window = "needs the application window";

}  // namespace nurvo::desktop::texts
