#pragma once
// The re-encode worker's log. libavcodec and, through it, libx264 print their statistics and
// warnings ("[libx264 @ …] kb/s: …") to standard error, which the worker keeps for nothing but
// its parent's protocol: their lines go to a log file of the worker's own instead.

#include <filesystem>
#include <string_view>

namespace nurvo::exporter {

inline constexpr std::string_view worker_log_name = "export.log";

// "export.log" in the data folder's "logs" folder, beside the recorder's log. A file of its own:
// the recorder rotates its log by its own count of the bytes it wrote, which a second writer
// would throw off (and a rotation here would move the file away under the recorder).
std::filesystem::path worker_log_file();

// Installs a file logger on `path` at debug level, which copies nothing to standard error, and
// hands libav's lines to it. When the file cannot be opened, libav's lines are dropped instead.
void send_library_lines_to(const std::filesystem::path& path);

}  // namespace nurvo::exporter
