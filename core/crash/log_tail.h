#pragma once
// The last lines of the log file, for crash reports: at most 256 KiB are read, whatever the
// file's size, and at most 60 lines kept.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/support/result.h"

namespace nurvo::crash {

inline constexpr std::uint64_t log_tail_bytes = 256 * 1024;
inline constexpr std::size_t log_tail_lines = 60;

// A file's length and reads at offsets: the file itself, or a stand-in that counts the bytes.
struct TailReader {
    std::function<Result<std::uint64_t>()> size;
    std::function<Result<void>(std::uint64_t offset, std::span<std::uint8_t> bytes)> read_at;
};

// The tail read through `reader`: invalid UTF-8 becomes U+FFFD, a CR before a LF goes with it,
// the first line is dropped when the read began inside the file, the last 60 lines remain.
// Empty when the length or the read fails.
std::vector<std::string> log_tail_of(const TailReader& reader);

// The tail of the log file at `path`; empty when it cannot be opened or read.
std::vector<std::string> log_tail(const std::filesystem::path& path);

}  // namespace nurvo::crash
